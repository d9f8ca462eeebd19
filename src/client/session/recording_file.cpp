// The recording file: written in place (no temporary file), so a crash leaves a readable
// prefix; synced to the disk at Close.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "client/session/recording.h"

namespace vantrel::client {
namespace {

// Owns the descriptor: fd_ is -1 once closed, and Write then returns an error while another Close
// does nothing.
class FileSink final : public RecordSink {
 public:
  FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FileSink() override {
    // Reached with an open descriptor only when Close was not called; nothing is synced here.
    if (fd_ >= 0) ::close(fd_);
  }

  Status Write(std::string_view bytes) override {
    if (fd_ < 0) return Error{"the file " + path_ + " is closed"};
    // write may take only part of the bytes: if 60 of 100 go out, the next round sends the other
    // 40. A signal (EINTR) just repeats the call. After an error, the part already written stays
    // in the file.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error{fmt::format("writing {}: {}", path_, std::strerror(errno))};
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
  }

  Status Close() override {
    if (fd_ < 0) return std::nullopt;
    Status result;
    // The first failure is the one reported, but the descriptor is closed even when the sync
    // fails.
    if (::fsync(fd_) != 0) result = Error{fmt::format("syncing {}: {}", path_, std::strerror(errno))};
    if (::close(fd_) != 0 && !result) result = Error{fmt::format("closing {}: {}", path_, std::strerror(errno))};
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Expected<std::unique_ptr<RecordSink>> OpenRecordFile(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent, so there is no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Error{fmt::format("cannot create the folder {}: {}", parent.string(), ec.message())};
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error{fmt::format("cannot open {}: {}", path, std::strerror(errno))};
  return std::unique_ptr<RecordSink>(std::make_unique<FileSink>(fd, path));
}

}  // namespace vantrel::client
