// The store files that registries made from the environment (Registry()) read, kept open
// for the next such registry of the same process and user: one made for a single call
// (the library's controller list, once a second) then neither opens nor checks the files
// again. A few files are kept; a file replaced on disk is opened afresh (sqlite_hive.h).
#pragma once

#include <memory>
#include <string>

#include "store/hive_store.h"

namespace tpx::reg {

// The hive of the store file at `path` for this process and its effective user and group.
std::shared_ptr<HiveStore> openHive(const std::string& path);

}  // namespace tpx::reg
