// Read-only: every operation that would change something answers EROFS (the
// mount is also made read-only, so the kernel refuses most writes itself).
// flush is left out on purpose: FUSE then stops sending it, which saves one
// round trip per close.
#include "fuse_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

namespace keel_mount {

namespace {

MountView* g_view = nullptr;
bool g_noOpen = false;

void FillStat(const Attributes& a, struct stat* st) {
    memset(st, 0, sizeof *st);
    st->st_mode = a.folder ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    st->st_nlink = a.folder ? 2 : 1;
    st->st_size = static_cast<off_t>(a.size);
    st->st_blocks = static_cast<blkcnt_t>((a.size + 511) / 512);
    st->st_blksize = 4096;
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_mtime = st->st_ctime = st->st_atime = static_cast<time_t>(a.time);
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
    g_noOpen = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    // Names not found are never cached, so files a reopened package adds
    // show at once. The host view's disk may change at any time: its names
    // and attributes are kept one second.
    double keep = g_view->CachesCanBeKept() ? 60.0 : 1.0;
    config->entry_timeout = keep;
    config->attr_timeout = keep;
    config->negative_timeout = 0.0;
    config->use_ino = 0;
    return g_view;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    Attributes a;
    int r = g_view->GetAttributes(path, &a);
    if (r == 0) FillStat(a, st);
    return r;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    std::vector<std::pair<std::string, bool>> names;
    int r = g_view->List(path, &names);
    if (r != 0) return r;
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_mode = S_IFDIR;
    fill(buffer, ".", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& n : names) {
        st.st_mode = n.second ? S_IFDIR : S_IFREG;
        if (fill(buffer, n.first.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    return 0;
}

// Opening needs nothing from keel-mount: a read names its path. When the
// kernel supports it, ENOSYS tells it to stop asking, which also lets it
// keep the pages it read across openings (and saves open and release round
// trips per file); reopening the packages drops those pages.
int Open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & (O_TRUNC | O_CREAT)) != 0)
        return -EROFS;
    Attributes a;
    int r = g_view->GetAttributes(path, &a);
    if (r != 0) return r;
    if (a.folder) return -EISDIR;
    return g_noOpen ? -ENOSYS : 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    return g_view->Read(path, buffer, size, offset);
}

int StatFs(const char*, struct statvfs* st) {
    memset(st, 0, sizeof *st);
    st->f_bsize = 4096;
    st->f_frsize = 4096;
    st->f_namemax = 255;
    st->f_flag = ST_RDONLY;
    return 0;
}

int Refuse() { return -EROFS; }
int RefuseWrite(const char*, const char*, size_t, off_t, fuse_file_info*) { return Refuse(); }
int RefuseCreate(const char*, mode_t, fuse_file_info*) { return Refuse(); }
int RefuseMknod(const char*, mode_t, dev_t) { return Refuse(); }
int RefuseMode(const char*, mode_t) { return Refuse(); }
int RefusePath(const char*) { return Refuse(); }
int RefuseTwo(const char*, const char*) { return Refuse(); }
int RefuseRename(const char*, const char*, unsigned int) { return Refuse(); }
int RefuseChmod(const char*, mode_t, fuse_file_info*) { return Refuse(); }
int RefuseChown(const char*, uid_t, gid_t, fuse_file_info*) { return Refuse(); }
int RefuseTruncate(const char*, off_t, fuse_file_info*) { return Refuse(); }
int RefuseTimes(const char*, const struct timespec*, fuse_file_info*) { return Refuse(); }
int RefuseSetXattr(const char*, const char*, const char*, size_t, int) { return Refuse(); }
int RefuseFallocate(const char*, int, off_t, off_t, fuse_file_info*) { return Refuse(); }

}  // namespace

fuse_operations MakeOperations(MountView* view) {
    g_view = view;
    fuse_operations ops;
    memset(&ops, 0, sizeof ops);
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.statfs = StatFs;
    ops.write = RefuseWrite;
    ops.create = RefuseCreate;
    ops.mknod = RefuseMknod;
    ops.mkdir = RefuseMode;
    ops.unlink = RefusePath;
    ops.rmdir = RefusePath;
    ops.symlink = RefuseTwo;
    ops.link = RefuseTwo;
    ops.rename = RefuseRename;
    ops.chmod = RefuseChmod;
    ops.chown = RefuseChown;
    ops.truncate = RefuseTruncate;
    ops.utimens = RefuseTimes;
    ops.setxattr = RefuseSetXattr;
    ops.removexattr = RefuseTwo;
    ops.fallocate = RefuseFallocate;
    return ops;
}

}  // namespace keel_mount
