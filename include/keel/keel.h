// keel: the whole public interface in one include.
#pragma once

#include "keel/export.h"
#include "keel/filesystem/file.h"
#include "keel/filesystem/vfs.h"
#include "keel/platform/log.h"
