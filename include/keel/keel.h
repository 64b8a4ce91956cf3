// keel: the whole public interface in one include.
#pragma once

#include "keel/export.h"

#include "keel/client/utf8.h"
#include "keel/codec/md5.h"
#include "keel/codec/scramble.h"
#include "keel/filesystem/file.h"
#include "keel/filesystem/vfs.h"
#include "keel/hash/name_hash.h"
#include "keel/memory/pool.h"
#include "keel/platform/log.h"
#include "keel/platform/parse.h"
#include "keel/platform/path_hash.h"
#include "keel/table/tab_file.h"
#include "keel/table/tab_table.h"
#include "keel/table/text_table.h"
#include "keel/text/ansi_code_page.h"
#include "keel/text/rich_text.h"
#include "keel/text/text_filter.h"
