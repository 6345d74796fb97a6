#include "hid_identifiers.h"

#include <algorithm>

namespace tpx::api::legacy {

bool matchesAny(const HidIdentifierList& list, uint16_t vendorId, uint16_t productId) {
  return std::any_of(list.begin(), list.end(), [&](const HidIdentifier& id) {
    return id.vendorId == vendorId && (!id.productId || *id.productId == productId);
  });
}

}  // namespace tpx::api::legacy
