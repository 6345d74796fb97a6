// The service control manager as the service's process meets it: the dispatcher, the
// control handler and status reports. A seam over tpx/platform/process/services.h, so the service's
// own logic is tested without a manager.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "tpx/platform/process/services.h"

namespace tpx::service {

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // Serves the service's controls until it reports STOPPED; `main` runs on a thread of its
  // own. FailedControllerConnect when the manager did not start this program.
  virtual svc::Error runDispatcher(std::string_view name, std::function<void()> main) = 0;
  virtual bool registerHandler(std::string_view name, std::function<void(uint32_t)> handler) = 0;
  virtual bool setStatus(const svc::Status& status) = 0;
};

// The platform's manager.
class PlatformServiceHost final : public ServiceHost {
 public:
  svc::Error runDispatcher(std::string_view name, std::function<void()> main) override {
    return svc::runServiceDispatcher(name, [main = std::move(main)](const std::vector<std::string>&) { main(); });
  }
  bool registerHandler(std::string_view name, std::function<void(uint32_t)> handler) override {
    return svc::registerControlHandler(name, std::move(handler));
  }
  bool setStatus(const svc::Status& status) override { return svc::setServiceStatus(status); }
};

}  // namespace tpx::service
