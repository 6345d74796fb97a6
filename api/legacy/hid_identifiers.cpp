/*
 * Builds the list of identifiers that mark a touch controller and tests devices against it; an
 * entry without a product matches by vendor alone.
 */
#include "hid_identifiers.h"

#include <algorithm>

#include "tpx/platform/hid/hid.h"

namespace tpx::api::legacy {

HidIdentifierList touchControllerIds(std::span<const hid::UsbId> stored) {
  HidIdentifierList list{{hid::kSimulatedVendorId, hid::kSimulatedProductId}};
  for (const hid::UsbId& id : stored) list.push_back({id.vendorId, id.productId});
  return list;
}

bool matchesAny(const HidIdentifierList& list, uint16_t vendorId, uint16_t productId) {
  return std::any_of(list.begin(), list.end(), [&](const HidIdentifier& id) {
    // The emptiness test comes first, so the optional is read only when it holds a product.
    return id.vendorId == vendorId && (!id.productId || *id.productId == productId);
  });
}

}  // namespace tpx::api::legacy
