// example_host DATA_DIR [POSTGRESQL_URI]: loads the local configuration
// plugin the way the client does, hands it a logged-in user and a settings
// database (a SQLite file in DATA_DIR, or the PostgreSQL database that the
// URI names, shared by a site's workstations), loads that user's settings,
// prints the number of preview panes, changes it, saves, and prints the
// change kind its observer is told of.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include <host/Host.h>
#include <local_config/LocalConfig.h>
#include <peers/PostgresDBManager.h>
#include <peers/SingleUserManager.h>
#include <peers/SqliteDBManager.h>

using namespace LocalConfigLogical;

namespace {

class PanesObserver : public IVideoConfigObserver {
 public:
  void OnConfigChanged(const Param& param) override {
    std::printf("observer received kind %d\n", param.kind);
  }
};

OrqPluginAPI::IClientLogicalPluginAPI* LoadPlugin(const char* path) {
  // The library stays loaded for the life of the process.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return nullptr;
  }
  using GetInstance = OrqPluginAPI::IPluginAPI* (*)();
  auto getInstance = reinterpret_cast<GetInstance>(dlsym(library, "Orq_Plugin_GetInstance"));
  if (getInstance == nullptr) {
    std::fprintf(stderr, "%s is not a plugin\n", path);
    return nullptr;
  }
  return dynamic_cast<OrqPluginAPI::IClientLogicalPluginAPI*>(getInstance());
}

// The database peer: the SQLite file of the data directory, or the
// PostgreSQL database of a URI. Both say why an operation failed.
struct Database {
  LocalDBLogical::SqliteDBManager sqlite;
  LocalDBLogical::PostgresDBManager postgres;
  bool shared = false;

  bool Open(const std::string& dataDir, const char* uri) {
    shared = uri != nullptr;
    return shared ? postgres.Open(uri) : sqlite.Open(dataDir + "/settings.db");
  }
  LocalDBLogical::ILocalDBManager& Manager() {
    if (shared) return postgres;
    return sqlite;
  }
  const std::string& LastError() const { return shared ? postgres.LastError() : sqlite.LastError(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: example_host DATA_DIR [POSTGRESQL_URI]\n");
    return 2;
  }
  const std::string dataDir = argv[1];
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath(dataDir);
  PrintLog::instance()->SetLogFile(dataDir + "/example_host.log");

  UserLogical::SingleUserManager users;
  users.Login("operator", "localhost");
  Database database;
  if (!database.Open(dataDir, argc == 3 ? argv[2] : nullptr)) {
    std::fprintf(stderr, "cannot open the database: %s\n", database.LastError().c_str());
    return 1;
  }

  OrqPluginAPI::IClientLogicalPluginAPI* plugin = LoadPlugin(EXAMPLE_PLUGIN_PATH);
  if (plugin == nullptr) return 1;
  plugin->AddResourceManager(&users);
  plugin->AddResourceManager(&database.Manager());
  plugin->Initialize();
  auto* config = dynamic_cast<ILocalConfig*>(plugin->GetResourceManager());
  auto* video =
      config ? dynamic_cast<IVideoConfig*>(config->GetConfigInterface(LocalConfigType::Video))
             : nullptr;
  int status = 1;
  if (video == nullptr) {
    std::fprintf(stderr, "the plugin offers no video settings\n");
  } else if (const std::int32_t loaded = config->LoadLocalConfig(true); loaded == -1) {
    std::fprintf(stderr, "the settings could not be loaded\n");
  } else {
    std::printf("loaded the settings of operator at localhost (%s)\n",
                loaded == 1 ? "stored before" : "defaults stored");
    // What the load announces goes out before this host starts observing.
    Common::CMessageLoopForUI::GetInstance()->RunPendingTasks();
    VideoConfigInfo info;
    video->GetConfig(info);
    std::printf("Video.PreviewWndSplitNum = %d\n", info.PreviewWndSplitNum);

    PanesObserver observer;
    video->RegisterObserver(&observer);
    info.PreviewWndSplitNum = info.PreviewWndSplitNum == 9 ? 4 : 9;
    video->SetConfig(info);
    // The change is announced once the document is stored, on the UI thread,
    // which this host plays here.
    if (config->SaveLocalConfig() == 1) {
      Common::CMessageLoopForUI::GetInstance()->RunPendingTasks();
      std::printf("Video.PreviewWndSplitNum saved as %d\n", info.PreviewWndSplitNum);
      status = 0;
    } else {
      std::fprintf(stderr, "the settings were not stored: %s\n", database.LastError().c_str());
    }
    video->UnregisterObserver(&observer);
  }
  plugin->Uninitialize();
  plugin->RemoveResourceManager(&database.Manager());
  plugin->RemoveResourceManager(&users);
  delete plugin;
  return status;
}
