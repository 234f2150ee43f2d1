// Runs a section manager as the store does: held by a shared pointer, its
// facade in front, one recording observer registered, and the UI loop played
// by the test.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <host/MessageLoop.h>

#include "support/RecordingObserver.h"

template <class Manager, class Facade, class ObserverInterface>
struct SectionHarness {
  SectionHarness() : manager(new Manager), facade(manager.get()) {
    Common::CMessageLoopForUI::GetInstance()->RunPendingTasks();
    facade.RegisterObserver(&observer);
  }
  ~SectionHarness() { facade.UnregisterObserver(&observer); }

  // Runs the UI loop and gives the kinds delivered since the last call.
  std::vector<std::int32_t> Delivered() {
    Common::CMessageLoopForUI::GetInstance()->RunPendingTasks();
    std::vector<std::int32_t> kinds = observer.Kinds();
    observer.Clear();
    return kinds;
  }

  boost::shared_ptr<Manager> manager;
  Facade facade;
  RecordingObserver<ObserverInterface> observer;
};
