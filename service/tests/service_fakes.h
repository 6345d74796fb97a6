// Fakes of what the event service meets outside itself: the manager and the log (the API
// library's is the programs' one fake, tpx/api/testing/fake_touch_library.h).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service_host.h"
#include "service_log.h"

namespace tpx::service::testing {

// Runs the service's main function on a thread and hands it the test's controls.
class FakeHost final : public ServiceHost {
 public:
  ~FakeHost() override;
  svc::Error runDispatcher(std::string_view name, std::function<void()> main) override;
  bool registerHandler(std::string_view name, std::function<void(uint32_t)> handler) override;
  bool setStatus(const svc::Status& status) override;

  // Starts `main` as the dispatcher would, without waiting for it.
  void startMain(std::function<void()> main);
  void joinMain();
  // Waits until the service reported this state; false after 10 s.
  bool waitForState(svc::State state);
  // Hands a control to the registered handler on the calling thread (the dispatcher's).
  void control(uint32_t code);
  std::vector<svc::State> states();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::function<void(uint32_t)> handler_;  // under mu_
  std::vector<svc::State> states_;         // under mu_
  std::thread main_;
};

class RecordingLog final : public ServiceLog {
 public:
  void trace(const std::string& line) override;
  void event(uint32_t id, const std::vector<std::string>& texts) override;
  std::vector<std::string> traces();
  std::vector<std::string> events();  // eventText of each
  // The traces' messages that contain `text`.
  size_t countTraces(const std::string& text);

 private:
  std::mutex mu_;
  std::vector<std::string> traces_, events_;  // under mu_
};

}  // namespace tpx::service::testing
