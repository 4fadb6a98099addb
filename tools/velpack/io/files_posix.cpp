/*
 * Implements the shared file operations on POSIX systems with raw descriptors and stat, retrying
 * each read and write that a signal interrupts (EINTR). SystemError turns errno into text, so
 * every caller builds its message right after the failing call, before another call can change
 * errno. Times move between stat's seconds and nanoseconds and the 100 ns ticks since 1601 that
 * PathInfo carries. ReplacingFile writes into an mkstemp file beside the target and renames it
 * over the target only after fsync; when Commit never runs, its destructor removes that file.
 * WriteFileWithTime instead writes the target in place, and it checks both the path and the opened
 * descriptor to refuse anything that is not a regular file.
 */
#include "tools/velpack/io/files.h"
#include "tools/velpack/io/read_whole.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velpack {
namespace {

// Seconds between the start of file time and the Unix epoch; adding them turns a Unix time into
// seconds on the file-time scale.
constexpr int64_t kUnixEpochIn1601Seconds = 11644473600LL;

// Reads errno when it is called, so it must come before any other call that may set errno. The
// result is what, then a colon, then the system's description of the error.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Names the kind of a path for the refusal messages of WriteFileWithTime. The checks run in this
// order, and anything none of them matches falls through to the last text.
std::string KindText(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a special file";
}

// Loops because write may take fewer bytes than it was asked to. An interrupted call is retried;
// any other failure returns false and leaves errno for SystemError.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Regular files and folders are told apart by mode, and everything else becomes kOther.
PathInfo InfoOf(const struct stat& st) {
    PathInfo info;
    info.kind = S_ISREG(st.st_mode) ? PathKind::kFile : S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kOther;
    info.size = static_cast<uint64_t>(st.st_size);
    // Example: tv_sec 0 (the Unix epoch) gives 11644473600 seconds, so the file time is
    // 116444736000000000 plus tv_nsec divided by 100.
    int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + kUnixEpochIn1601Seconds;
    // A time before 1601 has no file time; the earliest one stands for it.
    info.fileTime =
        seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100u;
    return info;
}

} // namespace

// stat follows links, so a link reports the kind of what it leads to, and a link leading nowhere
// counts as missing. ENOTDIR (a component that is a file) counts as missing like ENOENT and leaves
// info at its kMissing defaults.
bool StatPath(const std::string& path, PathInfo* info, std::string* error) {
    struct stat st;
    *info = PathInfo();
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return true;
        }
        *error = SystemError("cannot examine");
        return false;
    }
    *info = InfoOf(st);
    return true;
}

bool ExamineLink(const std::string& path, LinkInfo* link, std::string* error) {
    *link = LinkInfo();
    struct stat st;
    // lstat examines the path itself rather than what it leads to, so only a path that is itself a
    // link goes further; realpath then resolves the whole chain.
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return true;
        }
        *error = SystemError("cannot examine");
        return false;
    }
    if (!S_ISLNK(st.st_mode)) {
        return true;
    }
    link->isLink = true;
    if (char* full = realpath(path.c_str(), nullptr)) {
        link->target = full;
        link->leadsSomewhere = true;
        std::free(full);
        return true;
    }
    // Only a chain ending at a missing path is traced below. Any other failure, such as a loop of
    // links or no permission, is reported.
    if (errno != ENOENT && errno != ENOTDIR) {
        *error = SystemError("cannot follow the link");
        return false;
    }
    // Leading nowhere: the chain followed by hand to the first path missing
    // (the system gives up at 40 links, so does this).
    std::string at = path;
    // Each hop reads one link's text, and a relative text is taken from the folder holding the
    // link. Example: /d/a holding b.txt continues at /d/b.txt. The loop stops at the first path
    // that is missing or is not a link.
    for (int hop = 0; hop < 40 && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hop) {
        std::vector<char> text(PATH_MAX);
        const ssize_t n = readlink(at.c_str(), text.data(), text.size());
        // A result that fills the whole buffer may have been cut off, so it is refused along with
        // an empty or failed read.
        if (n <= 0 || static_cast<size_t>(n) >= text.size()) {
            *error = SystemError("cannot follow the link");
            return false;
        }
        const std::string next(text.data(), static_cast<size_t>(n));
        at = next[0] == '/' ? next : JoinPath(ParentFolder(at), next);
    }
    std::string folder;
    std::string ignored;
    // Only the folder is resolved, because the last name is the missing one. When even the folder
    // cannot be resolved, the path reached stays as it is.
    link->target = ResolvePath(ParentFolder(at), &folder, &ignored) ? JoinPath(folder, BaseName(at)) : at;
    return true;
}

bool ResolvePath(const std::string& path, std::string* resolved, std::string* error) {
    // realpath is given no buffer, so it allocates the result; the result is copied and then
    // freed. It fails for a missing path, and that failure gives the message.
    char* full = realpath(path.c_str(), nullptr);
    if (full == nullptr) {
        *error = SystemError("cannot resolve");
        return false;
    }
    *resolved = full;
    std::free(full);
    return true;
}

bool PathInside(const std::string& path, const std::string& folder) {
    // Compares bytes. The trailing slash keeps a sibling from matching: folder /a gives the prefix
    // /a/, so /a/b matches, /a matches by equality and /ab does not.
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

bool ListFolderNames(const std::string& path, std::vector<std::string>* names, std::string* error) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        *error = SystemError("cannot list folder");
        return false;
    }
    names->clear();
    // readdir returns nullptr both at the end and on an error, so errno is cleared before every
    // call and read afterwards to tell the two apart.
    errno = 0;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names->push_back(name);
        }
        errno = 0;
    }
    bool ok = errno == 0;
    if (!ok) {
        *error = SystemError("cannot list folder");
    }
    closedir(dir);
    return ok;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error, PathInfo* after) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError("cannot open");
        return false;
    }
    struct stat st;
    // The fstat size is only the size ReadWhole is told to expect. Anything that is not a regular
    // file is given 0. The lambda returns the count read, 0 at the end, or -1 with errno set.
    const size_t listed = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
    bool ok = ReadWhole(listed, bytes, [fd](uint8_t* into, size_t room) -> int64_t {
        for (;;) {
            const ssize_t n = read(fd, into, room);
            if (n >= 0 || errno != EINTR) {
                return n;
            }
        }
    });
    if (!ok) {
        *error = SystemError("cannot read");
    } else if (after != nullptr && fstat(fd, &st) == 0) {
        *after = InfoOf(st);
    } else if (after != nullptr) {
        *error = SystemError("cannot examine");
        ok = false;
    }
    close(fd);
    return ok;
}

bool ReadFilePieces(const std::string& path, size_t piece, const std::function<bool(const uint8_t*, size_t)>& take,
                    std::string* error, PathInfo* after) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError("cannot open");
        return false;
    }
    // ReadPieces is negative when a read failed, zero when take stopped it, and positive when the
    // whole file was passed on, as the checks below use it.
    const int read = ReadPieces(
        piece,
        [fd](uint8_t* into, size_t room) -> int64_t {
            for (;;) {
                // ::read names the system call, because the variable being declared in this
                // statement is already in scope here and hides it.
                const ssize_t n = ::read(fd, into, room);
                if (n >= 0 || errno != EINTR) {
                    return n;
                }
            }
        },
        take);
    struct stat st;
    bool ok = read > 0;
    if (read < 0) {
        *error = SystemError("cannot read");
    } else if (ok && after != nullptr && fstat(fd, &st) == 0) {
        *after = InfoOf(st);
    } else if (ok && after != nullptr) {
        *error = SystemError("cannot examine");
        ok = false;
    }
    close(fd);
    return ok;
}

// A handle still open means Commit never ran, or Open failed after creating the file. The
// temporary file is then closed and removed, so nothing is left beside path.
ReplacingFile::~ReplacingFile() {
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
        unlink(temp_.c_str());
    }
}

bool ReplacingFile::Open(const std::string& path, std::string* error) {
    path_ = path;
    temp_ = path + ".tmpXXXXXX";
    // mkstemp creates the file exclusively and fills in the six X in place, so temp_ ends up
    // holding the real name. Example: out.bin gives out.bin.tmp followed by six unique characters.
    // handle_ is set at once so that the destructor cleans up if the fchmod below fails.
    int fd = mkstemp(&temp_[0]);
    if (fd < 0) {
        *error = SystemError("cannot create a temporary file beside it");
        return false;
    }
    handle_ = fd;
    // mkstemp makes the file readable only by its owner. umask can be read only by setting it, so
    // it is set and put back, and the file gets the mode a plainly created file would have.
    // Example: umask 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        *error = SystemError("cannot write");
        return false;
    }
    return true;
}

bool ReplacingFile::Write(const uint8_t* bytes, size_t size, std::string* error) {
    if (!WriteAll(static_cast<int>(handle_), bytes, size)) {
        *error = SystemError("cannot write");
        return false;
    }
    written_ += size;
#if defined(__linux__)
    // The disk starts on what is written while the rest is being made, so
    // that the flush at the end has little left to wait for. Only a head
    // start: the flush reports any failure.
    constexpr uint64_t kSendOutEvery = 4u << 20;
    // Example: after 5 MiB of writes with sentOut_ at 0, all 5 MiB are handed over and sentOut_
    // becomes 5 MiB; the next hand-over waits for 4 MiB more.
    if (written_ - sentOut_ >= kSendOutEvery) {
        sync_file_range(static_cast<int>(handle_), static_cast<off_t>(sentOut_),
                        static_cast<off_t>(written_ - sentOut_), SYNC_FILE_RANGE_WRITE);
        sentOut_ = written_;
    }
#endif
    return true;
}

bool ReplacingFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t size, std::string* error) {
    size_t done = 0;
    while (done < size) {
        // pwrite leaves the descriptor's offset where it was, so later Write calls still append
        // behind the last byte. A zero-byte result counts as a failure, so the loop always
        // advances.
        ssize_t n = pwrite(static_cast<int>(handle_), bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = SystemError("cannot write");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The order matters: data is flushed and the descriptor closed before the rename, so path only
// ever names a complete file. handle_ is cleared first, so the destructor will not close or remove
// anything again. Only the first failure's message is kept, and the steps after it are skipped.
bool ReplacingFile::Commit(std::string* error) {
    int fd = static_cast<int>(handle_);
    bool synced = fsync(fd) == 0;
    if (!synced) {
        *error = SystemError("cannot write");
    }
    handle_ = -1;
    if (close(fd) != 0 && synced) {
        *error = SystemError("cannot write");
        synced = false;
    }
    if (synced && rename(temp_.c_str(), path_.c_str()) != 0) {
        *error = SystemError("cannot replace");
        synced = false;
    }
    if (!synced) {
        unlink(temp_.c_str());
    }
    return synced;
}

bool WriteFileWithTime(const std::string& path, const std::function<bool(const WriteBytes& write)>& fill,
                       const uint64_t* fileTime, std::string* error) {
    // A FIFO would block the open, a device would take the bytes, a link
    // would lead elsewhere: only a regular file (or none) is replaced.
    struct stat st;
    // lstat does not follow links, so a link at path is refused even when it leads to a regular
    // file. A missing path passes on and is created.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = "exists and is " + KindText(st.st_mode) + ", not a regular file";
        return false;
    }
    // Non-blocking and no truncation until fstat proves a regular file: the
    // path may have changed since lstat.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = SystemError("cannot create");
        return false;
    }
    // fstat checks the object actually opened, not the path, and truncation waits until this check
    // has passed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "exists and is " + KindText(st.st_mode) + ", not a regular file";
        close(fd);
        return false;
    }
    bool ok = ftruncate(fd, 0) == 0;
    if (!ok) {
        *error = SystemError("cannot write");
    }
    // fill hands the bytes on in order. The writer sets *error itself, so when fill returns false
    // for its own reason it keeps its own message.
    ok = ok && fill([fd, error](const uint8_t* bytes, size_t size) {
             return WriteAll(fd, bytes, size) || (*error = SystemError("cannot write"), false);
         });
    if (ok && fileTime != nullptr) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        // The file time is split back into seconds and nanoseconds. Example: 116444736000000000
        // gives tv_sec 0 and tv_nsec 0. times[0] is the access time, which UTIME_OMIT leaves
        // alone.
        times[1].tv_sec = static_cast<time_t>(static_cast<int64_t>(*fileTime / 10000000u) - kUnixEpochIn1601Seconds);
        times[1].tv_nsec = static_cast<long>(*fileTime % 10000000u * 100u);
        if (futimens(fd, times) != 0) {
            *error = SystemError("cannot set the time of");
            ok = false;
        }
    }
    // A failed close is reported only when nothing failed before it, so the first message is kept.
    if (close(fd) != 0 && ok) {
        *error = SystemError("cannot write");
        ok = false;
    }
    return ok;
}

bool WriteFileWithTime(const std::string& path, const std::vector<uint8_t>& bytes, const uint64_t* fileTime,
                       std::string* error) {
    return WriteFileWithTime(
        path, [&bytes](const WriteBytes& write) { return write(bytes.data(), bytes.size()); }, fileTime, error);
}

InputFile::~InputFile() {
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
    }
}

bool InputFile::Open(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError("cannot open");
        return false;
    }
    handle_ = fd;
    struct stat st;
    // size_ is fixed when the file is opened. It is 0 for anything that is not a regular file or
    // when fstat fails.
    size_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return true;
}

bool InputFile::ReadAt(uint64_t offset, uint8_t* into, size_t length, std::string* error) const {
    size_t done = 0;
    while (done < length) {
        const ssize_t n =
            pread(static_cast<int>(handle_), into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = n < 0 ? SystemError("cannot read") : "cannot read: the file is shorter than when opened";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    // Adds a slash only when folder does not already end with one. Example: (a, b) gives a/b and
    // (/, b) gives /b; an empty folder gives name unchanged.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string BaseName(const std::string& path) {
    std::string p = path;
    // Trailing slashes are dropped first, but never the last character, so the root stays.
    // Example: a/b/ gives b, and / gives /.
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string ExecutableFolder() {
    char buffer[4096];
    // /proc/self/exe is the Linux link to the running program. One byte of the buffer is left
    // unused, and the cut at the last slash drops the program's own name.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return std::string();
    }
    std::string self(buffer, static_cast<size_t>(n));
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

} // namespace velpack

namespace velpack {

std::string ParentFolder(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool FileIdentity(const std::string& path, std::string* identity) {
    struct stat st;
    // stat follows links. Together the device and inode numbers name one object, so hard links and
    // different spellings of a path give the same text.
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    *identity = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                std::to_string(static_cast<unsigned long long>(st.st_ino));
    return true;
}

} // namespace velpack
