// Where a writer puts its bytes: positioned writes, growing and cutting. The file version is the
// one the program uses; tests put their own behind the same interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace korvant {

class TFileStream;

class TOutputStream {
public:
    virtual ~TOutputStream() = default;
    TOutputStream() = default;
    TOutputStream(const TOutputStream&) = delete;
    TOutputStream& operator=(const TOutputStream&) = delete;

    // Writes all `length` bytes at `offset`; false on any error, with LastError() telling why.
    virtual bool WriteAt(int64_t offset, const void* data, int64_t length) = 0;
    // Grows the stream to `size` (claiming the room where the storage can, so a full disk shows
    // up here and not halfway through the data) or cuts it to `size`.
    virtual bool Resize(int64_t size) = 0;
    virtual int64_t Size() const = 0;
    // Makes everything written so far durable.
    virtual bool Flush() = 0;
    // Ends the writing, reporting what the storage reports on closing.
    virtual bool Close() { return true; }
    // Copies `length` bytes of a file from `sourceOffset` to `offset`; this one reads and writes
    // through a buffer, a file output lets the kernel copy.
    virtual bool CopyFrom(const TFileStream& source, int64_t sourceOffset, int64_t offset, int64_t length);

    const std::string& LastError() const { return lastError_; }

protected:
    bool SetError(std::string text) {
        lastError_ = std::move(text);
        return false;
    }

private:
    std::string lastError_;
};

// A new file, opened for writing only; creating it fails when the name is taken.
class TFileOutputStream : public TOutputStream {
public:
    static std::unique_ptr<TFileOutputStream> CreateNew(const std::filesystem::path& path,
                                                        std::string& error);
    ~TFileOutputStream() override;

    bool WriteAt(int64_t offset, const void* data, int64_t length) override;
    bool Resize(int64_t size) override;
    int64_t Size() const override { return size_; }
    bool Flush() override;
    bool Close() override;
    bool CopyFrom(const TFileStream& source, int64_t sourceOffset, int64_t offset, int64_t length) override;

private:
    explicit TFileOutputStream(int fd) : fd_(fd) {}
    bool Fail(const char* what);
    int fd_;
    int64_t size_ = 0;
};

} // namespace korvant
