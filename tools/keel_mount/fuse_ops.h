// The FUSE operations of keel-mount over one MountView.
#pragma once

#define FUSE_USE_VERSION 314
#include <fuse.h>

#include "mount_view.h"

namespace keel_mount {

// The operations table; every call reaches the view given here.
fuse_operations MakeOperations(MountView* view);

}  // namespace keel_mount
