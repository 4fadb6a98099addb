/*
 * Writes a setup program through a ReplacingFile by handing a SetupWriter a sink whose sequential
 * and positioned writes go to that file. Open must run first, since it creates the file and starts
 * the writer; then Add and Patch pass payload bytes on, and Commit finishes the writer before
 * committing the file. Every failure's message is prefixed with the output path or the stub path.
 */
#include "tools/velpack/pe/setup_file.h"

namespace velpack {

bool SetupFile::Open(const std::string& out, const std::string& stubPath, const std::vector<uint8_t>& stub,
                     bool allowPe32Plus, const ResourceEdit& edit, std::string* message) {
    out_ = out;
    stubPath_ = stubPath;
    std::string error;
    if (!file_.Open(out, &error)) {
        *message = out + ": " + error;
        return false;
    }
    SetupSink sink;
    // Each sink call sets fileFailed_ afresh, so Blame names the output only when the latest file
    // write failed; other writer refusals name the stub.
    sink.write = [this](const uint8_t* bytes, size_t size, std::string* problem) {
        fileFailed_ = !file_.Write(bytes, size, problem);
        return !fileFailed_;
    };
    sink.writeAt = [this](uint64_t at, const uint8_t* bytes, size_t size, std::string* problem) {
        fileFailed_ = !file_.WriteAt(at, bytes, size, problem);
        return !fileFailed_;
    };
    if (!writer_.Begin(stub, sink, &warnings_, &error, allowPe32Plus, edit)) {
        *message = Blame(error);
        return false;
    }
    return true;
}

bool SetupFile::Add(const uint8_t* bytes, size_t size, std::string* message) {
    std::string error;
    if (!writer_.Add(bytes, size, &error)) {
        *message = Blame(error);
        return false;
    }
    return true;
}

bool SetupFile::Patch(uint64_t at, const uint8_t* bytes, size_t size, std::string* message) {
    std::string error;
    if (!writer_.Patch(at, bytes, size, &error)) {
        *message = Blame(error);
        return false;
    }
    return true;
}

bool SetupFile::Commit(std::string* message) {
    std::string error;
    // Finish writes the settled headers through writeAt, so it must succeed before the file is
    // committed.
    if (!writer_.Finish(&error)) {
        *message = Blame(error);
        return false;
    }
    if (!file_.Commit(&error)) {
        *message = out_ + ": " + error;
        return false;
    }
    return true;
}

std::string SetupFile::Blame(const std::string& error) const {
    return (fileFailed_ ? out_ : stubPath_) + ": " + error;
}

} // namespace velpack
