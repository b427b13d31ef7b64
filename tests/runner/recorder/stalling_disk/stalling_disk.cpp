// A disk that stops answering, for the tests: a FUSE filesystem mounted at
// the folder given as the only argument, in which files can be created, found
// and measured, and every write waits. Writes go on once a file named "go-on"
// is created at the top (those waiting and all later ones); until then the
// filesystem's end (an unmount, or this program ended) ends them. What is
// written is not kept: only the files' sizes are.
//
// A waiting write answers an interrupt with EINTR, as a filesystem that
// honours interrupts does: a writer killed while it waits (its process ending
// with _exit) is let go. Without that, the kernel keeps a killed writer
// waiting for the answer to a request this program has already read.
//
// Prints "mounted" on standard output once the folder is this filesystem, and
// "holding writes" at the first write that waits. Exit status 2: the machine
// refused the mount (no /dev/fuse, no permission). It ends with its parent.

#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kMountRefused = 2;
constexpr const char *kGoOnName = "go-on";

struct HeldWrite {
    fuse_req_t req;
    fuse_ino_t ino;
    off_t end;
    size_t size;
};

// The loop is single-threaded: every callback runs on its thread, one at a time.
struct Disk {
    std::map<std::string, fuse_ino_t> names;
    std::map<fuse_ino_t, off_t> sizes;
    fuse_ino_t nextIno = FUSE_ROOT_ID + 1;
    bool goingOn = false;
    bool toldHolding = false;
    std::vector<HeldWrite> held;
};

Disk disk;

struct stat attributesOf(fuse_ino_t ino)
{
    struct stat attributes {};
    attributes.st_ino = ino;
    attributes.st_uid = ::getuid();
    attributes.st_gid = ::getgid();
    if (ino == FUSE_ROOT_ID) {
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
    } else {
        attributes.st_mode = S_IFREG | 0644;
        attributes.st_nlink = 1;
        attributes.st_size = disk.sizes[ino];
    }
    return attributes;
}

fuse_entry_param entryOf(fuse_ino_t ino)
{
    fuse_entry_param entry{};
    entry.ino = ino;
    entry.attr = attributesOf(ino);
    return entry;
}

void finishWrite(const HeldWrite &write)
{
    disk.sizes[write.ino] = std::max(disk.sizes[write.ino], write.end);
    fuse_reply_write(write.req, write.size);
}

void onInterrupt(fuse_req_t req, void *)
{
    const auto found =
        std::find_if(disk.held.begin(), disk.held.end(), [req](const HeldWrite &write) { return write.req == req; });
    if (found == disk.held.end())
        return;
    disk.held.erase(found);
    fuse_reply_err(req, EINTR);
}

void onLookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    const auto found = disk.names.find(name);
    if (parent != FUSE_ROOT_ID || found == disk.names.end()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const fuse_entry_param entry = entryOf(found->second);
    fuse_reply_entry(req, &entry);
}

void onGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *)
{
    const struct stat attributes = attributesOf(ino);
    fuse_reply_attr(req, &attributes, 0);
}

void onSetattr(fuse_req_t req, fuse_ino_t ino, struct stat *wanted, int which, fuse_file_info *)
{
    if ((which & FUSE_SET_ATTR_SIZE) != 0 && ino != FUSE_ROOT_ID)
        disk.sizes[ino] = wanted->st_size;
    const struct stat attributes = attributesOf(ino);
    fuse_reply_attr(req, &attributes, 0);
}

void onCreate(fuse_req_t req, fuse_ino_t parent, const char *name, mode_t, fuse_file_info *file)
{
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (disk.names.contains(name)) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    const fuse_ino_t ino = disk.nextIno++;
    disk.names.emplace(name, ino);
    disk.sizes.emplace(ino, 0);
    if (std::strcmp(name, kGoOnName) == 0) {
        disk.goingOn = true;
        for (const HeldWrite &write : std::exchange(disk.held, {}))
            finishWrite(write);
    }
    // Every write(2) reaches this program as it is made, not through the page cache.
    file->direct_io = 1;
    const fuse_entry_param entry = entryOf(ino);
    fuse_reply_create(req, &entry, file);
}

void onOpen(fuse_req_t req, fuse_ino_t, fuse_file_info *file)
{
    file->direct_io = 1;
    fuse_reply_open(req, file);
}

void onWrite(fuse_req_t req, fuse_ino_t ino, const char *, size_t size, off_t offset, fuse_file_info *)
{
    const HeldWrite held{req, ino, offset + static_cast<off_t>(size), size};
    if (disk.goingOn) {
        finishWrite(held);
        return;
    }
    disk.held.push_back(held);
    if (!disk.toldHolding) {
        disk.toldHolding = true;
        std::printf("holding writes\n");
        std::fflush(stdout);
    }
    // May answer it at once, when the writer was interrupted already.
    fuse_req_interrupt_func(req, onInterrupt, nullptr);
}

void onUnlink(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    fuse_reply_err(req, parent == FUSE_ROOT_ID && disk.names.erase(name) == 1 ? 0 : ENOENT);
}

void onFileEnd(fuse_req_t req, fuse_ino_t, fuse_file_info *)
{
    fuse_reply_err(req, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    // A test that ends without unmounting leaves no mount behind: the
    // signal handlers below end the loop, and the unmount follows.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 1;

    fuse_lowlevel_ops operations{};
    operations.lookup = onLookup;
    operations.getattr = onGetattr;
    operations.setattr = onSetattr;
    operations.create = onCreate;
    operations.open = onOpen;
    operations.write = onWrite;
    operations.unlink = onUnlink;
    operations.flush = onFileEnd;
    operations.release = onFileEnd;

    char *arguments[] = {argv[0], const_cast<char *>("-o"), const_cast<char *>("fsname=stalling_disk")};
    fuse_args args = FUSE_ARGS_INIT(3, arguments);
    fuse_session *session = fuse_session_new(&args, &operations, sizeof(operations), nullptr);
    if (session == nullptr || fuse_set_signal_handlers(session) != 0)
        return 1;
    if (fuse_session_mount(session, argv[1]) != 0) {
        fuse_remove_signal_handlers(session);
        fuse_session_destroy(session);
        return kMountRefused;
    }
    std::printf("mounted\n");
    std::fflush(stdout);
    const int status = fuse_session_loop(session);
    fuse_remove_signal_handlers(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return status < 0 ? 1 : 0;
}
