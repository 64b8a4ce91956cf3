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
    (void)connection;
    config->entry_timeout = 1.0;
    config->attr_timeout = 1.0;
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

int Open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & (O_TRUNC | O_CREAT)) != 0)
        return -EROFS;
    OpenedFile* opened = new OpenedFile;
    int r = g_view->Open(path, opened);
    if (r != 0) {
        delete opened;
        return r;
    }
    fi->fh = reinterpret_cast<uint64_t>(opened);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    OpenedFile* opened = reinterpret_cast<OpenedFile*>(fi->fh);
    if (opened == nullptr) return -EBADF;
    return g_view->Read(opened, buffer, size, offset);
}

int Release(const char*, fuse_file_info* fi) {
    OpenedFile* opened = reinterpret_cast<OpenedFile*>(fi->fh);
    if (opened != nullptr) {
        // After the last read of the file (on whichever thread it ran).
        std::lock_guard<std::mutex> l(opened->mutex);
    }
    delete opened;
    fi->fh = 0;
    return 0;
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
    ops.release = Release;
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
