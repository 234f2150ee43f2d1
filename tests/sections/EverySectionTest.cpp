// What every section manager does the same way, run for all six sections:
// how a record is taken, its changes kept and announced, the default record
// kept apart, and the observers told. A section's traits say what differs
// (its manager, facade and record, how a record is handed in, a few field
// changes with their kinds, and the kinds it announces); what is a section's
// own stays in its own test file.
#include "AlarmConfig.h"
#include "AlarmConfigManager.h"
#include "BaseConfig.h"
#include "BaseConfigManager.h"
#include "FileStorageConfig.h"
#include "FileStorageConfigManager.h"
#include "KeyConfig.h"
#include "KeyConfigManager.h"
#include "TvWallConfig.h"
#include "TvWallConfigManager.h"
#include "VideoConfig.h"
#include "VideoConfigManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>

#include <host/MessageLoop.h>

#include "support/LogCapture.h"
#include "support/RecordingObserver.h"
#include "support/SectionHarness.h"
#include "support/TempDataDir.h"

namespace {

using namespace LocalConfigLogical;
using Kinds = std::vector<std::int32_t>;

Kinds Range(std::int32_t first, std::int32_t last) {
  Kinds kinds;
  for (std::int32_t kind = first; kind <= last; ++kind) kinds.push_back(kind);
  return kinds;
}

Kinds Without(Kinds kinds, const Kinds& dropped) {
  kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                             [&](std::int32_t kind) {
                               return std::find(dropped.begin(), dropped.end(), kind) !=
                                      dropped.end();
                             }),
              kinds.end());
  return kinds;
}

// One field changed from the built-in default, and the kind that raises.
template <class Record>
struct FieldChange {
  const char* field;
  std::function<void(Record&)> apply;
  std::int32_t kind;
};

// The traits of a section. Besides the types, each gives:
//   Set(target, record)       hands `record` in as the store makes it current
//   Notify(facade)            the facade's announcement, not quiet
//   Changes()                 changes of separate fields, in ascending kinds
//   ChangeBeyondTable(record) changes the fields that no key table row names
//   DiffersBeyondTable(a, b)  the names of those fields in which a and b differ
//   EveryKind()               what a record with every field changed announces
//   QuietWithheld()           what a quiet announcement leaves out of that
//
// A section whose record holds nothing beyond its key table, taken by a
// plain SetConfig and announced in full, needs only its types and the rest
// from PlainSection.
template <class ManagerType, class FacadeType, class ObserverType, class RecordType>
struct PlainSection {
  using Manager = ManagerType;
  using Facade = FacadeType;
  using Observer = ObserverType;
  using Record = RecordType;
  template <class Target>
  static std::int32_t Set(Target& target, const Record& record) {
    return target.SetConfig(record);
  }
  static void ChangeBeyondTable(Record&) {}
  static std::vector<std::string> DiffersBeyondTable(const Record&, const Record&) { return {}; }
  static Kinds QuietWithheld() { return {}; }
};

struct General
    : PlainSection<BaseConfigManager, BaseConfig, IGeneralConfigObserver, GeneralConfigInfo> {
  static bool Notify(Facade& facade) { return facade.NotifyChanged(false); }
  static std::vector<FieldChange<Record>> Changes() {
    return {{"NetTimeAdjust", [](Record& r) { r.NetTimeAdjust = true; }, 1},
            {"CPUOccupy", [](Record& r) { r.CPUOccupy = 10; }, 9}};
  }
  static void ChangeBeyondTable(Record& r) { r.ZoneInfoDisplayAtLoad = 1; }
  static std::vector<std::string> DiffersBeyondTable(const Record& a, const Record& b) {
    if (a.ZoneInfoDisplayAtLoad != b.ZoneInfoDisplayAtLoad) return {"ZoneInfoDisplayAtLoad"};
    return {};
  }
  static Kinds EveryKind() { return Range(1, 13); }
  static Kinds QuietWithheld() { return {4, 5, 8, 10, 12}; }
};

struct Video
    : PlainSection<VideoConfigManager, VideoConfig, IVideoConfigObserver, VideoConfigInfo> {
  static bool Notify(Facade& facade) { return facade.NotifyChanged(false); }
  static std::vector<FieldChange<Record>> Changes() {
    return {{"DecodeMode", [](Record& r) { r.DecodeMode = 2; }, 19},
            {"TimeSpan", [](Record& r) { r.TimeSpan = 9; }, 25}};
  }
  static Kinds EveryKind() { return Without(Range(0, 40), {31}); }
  static Kinds QuietWithheld() { return {35, 36}; }
};

struct FileStorage
    : PlainSection<FileStorageConfigManager, FileStorageConfig, IFileStorageConfigObserver,
                   FileStorageInfo> {
  static bool Notify(Facade& facade) { return facade.NotifyChanged(); }
  static std::vector<FieldChange<Record>> Changes() {
    return {{"strRecPath", [](Record& r) { r.strRecPath = "/rec"; }, 2},
            {"PicNameFormat", [](Record& r) { r.PicNameFormat = 1; }, 6}};
  }
  static Kinds EveryKind() { return Range(1, 6); }
};

struct Alarm : PlainSection<AlarmConfigManager, AlarmConfig, IAlarmConfigObserver, AlarmLinkInfo> {
  // Applied, as the store does: it becomes current and pending.
  template <class Target>
  static std::int32_t Set(Target& target, const Record& record) {
    return target.SetConfig(record, true);
  }
  static bool Notify(Facade& facade) { return facade.NotifyChanged(); }
  static std::vector<FieldChange<Record>> Changes() {
    return {{"EnableAlarmSound", [](Record& r) { r.EnableAlarmSound = false; }, 1},
            {"LinkContentType", [](Record& r) { r.LinkContentType = 1; }, 16}};
  }
  static void ChangeBeyondTable(Record& r) {
    r.MapFlashInfo[1] = true;
    AlarmTypeSetting type;
    type.id = 3;
    type.name = "Motion";
    r.AlarmTypeInfo[3] = type;
  }
  static std::vector<std::string> DiffersBeyondTable(const Record& a, const Record& b) {
    std::vector<std::string> names;
    if (a.MapFlashInfo != b.MapFlashInfo) names.push_back("MapFlashInfo");
    const bool sameTypes =
        a.AlarmTypeInfo.size() == b.AlarmTypeInfo.size() &&
        std::equal(a.AlarmTypeInfo.begin(), a.AlarmTypeInfo.end(), b.AlarmTypeInfo.begin(),
                   [](const auto& x, const auto& y) {
                     return x.first == y.first && x.second.name == y.second.name;
                   });
    if (!sameTypes) names.push_back("AlarmTypeInfo");
    return names;
  }
  // The table's kinds 1 to 16, then the map-flash table's 17 and 18.
  static Kinds EveryKind() { return Range(1, 18); }
};

struct Key : PlainSection<KeyConfigManager, KeyConfig, IKeyConfigObserver, KeyConfigInfo> {
  static bool Notify(Facade& facade) { return facade.NotifyChanged(); }
  static std::vector<FieldChange<Record>> Changes() {
    return {{"PCShortcutKey", [](Record& r) { r.PCShortcutKey = 3; }, 0}};
  }
  static Kinds EveryKind() { return {0}; }
};

struct TvWall
    : PlainSection<TvWallConfigManager, TvWallConfig, ITvWallConfigObserver, TvWallConfigInfo> {
  static bool Notify(Facade& facade) { return facade.NotifyChanged(false); }
  static std::vector<FieldChange<Record>> Changes() {
    return {{"ExceedWndToChangeStream", [](Record& r) { r.ExceedWndToChangeStream = 16; }, 1},
            {"DefaultStreamType", [](Record& r) { r.DefaultStreamType = 2; }, 4}};
  }
  // Kind 0 belongs to no field.
  static Kinds EveryKind() { return Range(1, 5); }
};

// Moves one row's field away from its built-in default. Kept out of line:
// inlined into the loop below for a record without a field of one type
// (where no row is of that type), GCC 12 takes the never-taken branch for a
// read outside the record.
template <class Record>
__attribute__((noinline)) void MoveAway(const KeyField<Record>& row, int step,
                                        const Record& builtIn, Record& record) {
  if (row.boolMember != nullptr) record.*row.boolMember = !(builtIn.*row.boolMember);
  if (row.intMember != nullptr) record.*row.intMember = builtIn.*row.intMember + 1 + step;
  if (row.textMember != nullptr) record.*row.textMember = builtIn.*row.textMember + "/changed";
}

// A record in which every field differs from the built-in default: each row
// of the key table moves its field away from the default (rows that name
// the same field move it to the same value), then the section changes what
// the table does not name.
template <class Section>
typename Section::Record EveryFieldChanged() {
  using Record = typename Section::Record;
  const Record builtIn;
  Record record;
  int step = 0;
  for (const KeyField<Record>& row : Section::Manager::Keys()) {
    MoveAway(row, ++step, builtIn, record);
  }
  Section::ChangeBeyondTable(record);
  return record;
}

// The fields in which `a` and `b` differ, by their key or name.
template <class Section>
std::vector<std::string> Differing(const typename Section::Record& a,
                                   const typename Section::Record& b) {
  std::vector<std::string> names;
  for (const auto& row : Section::Manager::Keys()) {
    if (row.Differs(a, b)) names.push_back(row.key);
  }
  for (const std::string& name : Section::DiffersBeyondTable(a, b)) names.push_back(name);
  return names;
}

const std::vector<std::string> kNone;

template <class Section>
class EverySection : public ::testing::Test {
 protected:
  using Record = typename Section::Record;
  using Harness =
      SectionHarness<typename Section::Manager, typename Section::Facade, typename Section::Observer>;

  static Record Current(Harness& h) {
    Record record;
    h.facade.GetConfig(record);
    return record;
  }

  // The alarm section saves its alarm type file into the local data
  // directory whenever a record becomes current.
  TempDataDir dir;
  LogCapture log;
};

struct SectionName {
  template <class Section>
  static std::string GetName(int) {
    if (std::is_same<Section, General>::value) return "General";
    if (std::is_same<Section, Video>::value) return "Video";
    if (std::is_same<Section, FileStorage>::value) return "FileStorage";
    if (std::is_same<Section, Alarm>::value) return "Alarm";
    if (std::is_same<Section, Key>::value) return "Key";
    return "TvWall";
  }
};

using Sections = ::testing::Types<General, Video, FileStorage, Alarm, Key, TvWall>;
TYPED_TEST_SUITE(EverySection, Sections, SectionName);

TYPED_TEST(EverySection, EveryObserverIsToldEachChangedKindOnceInAscendingOrder) {
  typename TestFixture::Harness h;
  RecordingObserver<typename TypeParam::Observer> second;
  EXPECT_TRUE(h.facade.RegisterObserver(&second));
  EXPECT_FALSE(h.facade.RegisterObserver(nullptr));
  const auto record = EveryFieldChanged<TypeParam>();
  EXPECT_EQ(TypeParam::Set(h.facade, record), 0);
  EXPECT_EQ(Differing<TypeParam>(TestFixture::Current(h), record), kNone) << "stored whole";
  EXPECT_EQ(h.manager->PendingKinds().count(), TypeParam::EveryKind().size());
  EXPECT_TRUE(TypeParam::Notify(h.facade));
  EXPECT_EQ(h.Delivered(), TypeParam::EveryKind());
  EXPECT_EQ(second.Kinds(), TypeParam::EveryKind());
  EXPECT_FALSE(h.manager->PendingKinds().any());
  EXPECT_FALSE(TypeParam::Notify(h.facade)) << "each kind is announced once";
  EXPECT_TRUE(h.Delivered().empty());
  EXPECT_TRUE(h.facade.UnregisterObserver(&second));
  EXPECT_TRUE(h.facade.UnregisterObserver(&second)) << "an observer not registered is no error";
}

TYPED_TEST(EverySection, QuietAnnouncementClearsEveryKindAndWithholdsOnlyTheSectionsOwn) {
  typename TestFixture::Harness h;
  TypeParam::Set(h.facade, EveryFieldChanged<TypeParam>());
  EXPECT_TRUE(h.manager->NotifyChanged(true));
  EXPECT_EQ(h.Delivered(), Without(TypeParam::EveryKind(), TypeParam::QuietWithheld()));
  EXPECT_FALSE(h.manager->PendingKinds().any()) << "withheld kinds are cleared too";
  EXPECT_FALSE(h.manager->NotifyChanged(false));
  EXPECT_TRUE(h.Delivered().empty());
}

TYPED_TEST(EverySection, AnEqualRecordRaisesNothing) {
  typename TestFixture::Harness h;
  using Record = typename TestFixture::Record;
  EXPECT_EQ(TypeParam::Set(h.facade, Record()), 0);
  EXPECT_FALSE(TypeParam::Notify(h.facade)) << "the built-in defaults again";

  TypeParam::Set(h.facade, EveryFieldChanged<TypeParam>());
  TypeParam::Notify(h.facade);
  h.Delivered();
  TypeParam::Set(h.facade, TestFixture::Current(h));
  EXPECT_FALSE(TypeParam::Notify(h.facade)) << "the current record read back";
  EXPECT_TRUE(h.Delivered().empty());
}

TYPED_TEST(EverySection, AChangeUndoneBeforeTheAnnouncementIsStillAnnouncedOnce) {
  typename TestFixture::Harness h;
  using Record = typename TestFixture::Record;
  const auto change = TypeParam::Changes().front();
  Record record;
  change.apply(record);
  TypeParam::Set(h.facade, record);
  TypeParam::Set(h.facade, record);
  TypeParam::Set(h.facade, Record());
  EXPECT_TRUE(TypeParam::Notify(h.facade)) << change.field;
  EXPECT_EQ(h.Delivered(), Kinds{change.kind}) << change.field;
  EXPECT_FALSE(TypeParam::Notify(h.facade)) << change.field;
}

TYPED_TEST(EverySection, ChangesOfCallersThatEachSetWhatTheyReadAreAllKeptAndAnnounced) {
  typename TestFixture::Harness h;
  using Record = typename TestFixture::Record;
  Record expected;
  Kinds kinds;
  for (const auto& change : TypeParam::Changes()) {
    Record read = TestFixture::Current(h);
    change.apply(read);
    TypeParam::Set(h.facade, read);
    change.apply(expected);
    kinds.push_back(change.kind);
  }
  EXPECT_EQ(Differing<TypeParam>(TestFixture::Current(h), expected), kNone);
  EXPECT_TRUE(TypeParam::Notify(h.facade));
  EXPECT_EQ(h.Delivered(), kinds);
}

TYPED_TEST(EverySection, ResetRestoresTheBuiltInDefaultsAndKeepsThePendingFlags) {
  typename TestFixture::Harness h;
  using Record = typename TestFixture::Record;
  TypeParam::Set(h.facade, EveryFieldChanged<TypeParam>());
  const auto pending = h.manager->PendingKinds();
  EXPECT_EQ(h.facade.ResetConfig(), 0);
  EXPECT_EQ(Differing<TypeParam>(TestFixture::Current(h), Record()), kNone);
  EXPECT_EQ(h.manager->PendingKinds(), pending);
  EXPECT_TRUE(h.Delivered().empty()) << "a reset announces nothing by itself";
  EXPECT_TRUE(TypeParam::Notify(h.facade));
  EXPECT_EQ(h.Delivered(), TypeParam::EveryKind());

  EXPECT_EQ(h.facade.ResetConfig(), 0);
  EXPECT_FALSE(TypeParam::Notify(h.facade)) << "a reset raises nothing";
}

TYPED_TEST(EverySection, DefaultRecordIsSeparateFromTheCurrentOne) {
  typename TestFixture::Harness h;
  using Record = typename TestFixture::Record;
  const auto record = EveryFieldChanged<TypeParam>();
  EXPECT_EQ(h.facade.SetDefaultConfig(record), 0);
  Record defaults;
  EXPECT_EQ(h.facade.GetDefaultConfig(defaults), 0);
  EXPECT_EQ(Differing<TypeParam>(defaults, record), kNone);
  EXPECT_EQ(Differing<TypeParam>(TestFixture::Current(h), Record()), kNone);
  EXPECT_FALSE(TypeParam::Notify(h.facade));
  EXPECT_TRUE(h.Delivered().empty());
}

TYPED_TEST(EverySection, ObserversRegisteredWhileANotificationWaitsAreToldAndThoseGoneAreNot) {
  typename TestFixture::Harness h;
  using Record = typename TestFixture::Record;
  RecordingObserver<typename TypeParam::Observer> late;
  const auto change = TypeParam::Changes().front();
  Record record;
  change.apply(record);
  TypeParam::Set(h.facade, record);
  TypeParam::Notify(h.facade);
  EXPECT_TRUE(h.facade.RegisterObserver(&late));
  EXPECT_TRUE(h.facade.UnregisterObserver(&h.observer));
  EXPECT_TRUE(h.Delivered().empty());
  EXPECT_EQ(late.Kinds(), Kinds{change.kind});
  EXPECT_TRUE(h.facade.UnregisterObserver(&late));
}

TYPED_TEST(EverySection, NotificationAfterTheManagerIsGoneDeliversNothing) {
  using Record = typename TestFixture::Record;
  RecordingObserver<typename TypeParam::Observer> observer;
  {
    boost::shared_ptr<typename TypeParam::Manager> manager(new typename TypeParam::Manager);
    typename TypeParam::Facade facade(manager.get());
    facade.RegisterObserver(&observer);
    Record record;
    TypeParam::Changes().front().apply(record);
    TypeParam::Set(facade, record);
    EXPECT_TRUE(TypeParam::Notify(facade));
    EXPECT_EQ(Common::CMessageLoopForUI::GetInstance()->PendingTaskCount(), 1u);
  }
  EXPECT_EQ(Common::CMessageLoopForUI::GetInstance()->RunPendingTasks(), 1u);
  EXPECT_TRUE(observer.Kinds().empty());
}

TYPED_TEST(EverySection, ManagerWithoutASharedOwnerCannotPostANotification) {
  using Record = typename TestFixture::Record;
  typename TypeParam::Manager manager;
  Record record;
  TypeParam::Changes().front().apply(record);
  TypeParam::Set(manager, record);
  EXPECT_THROW(manager.NotifyChanged(), boost::bad_weak_ptr);
  EXPECT_EQ(Common::CMessageLoopForUI::GetInstance()->PendingTaskCount(), 0u);
}

}  // namespace
