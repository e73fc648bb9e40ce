// The FDA files' header checks, locked writer and stream readers: the parts of
// the folder's private machinery that are not templates.
#include "fda/fda_io.h"

#include <memory>

#include "system/file_stream.h"
#include "system/files.h"

namespace strialis::fda_detail {

namespace {

LockedWriteHook g_locked_write_hook = nullptr;

struct CFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

BodyCheck CheckBody(std::initializer_list<std::int32_t> dims, std::int64_t max_count, int planes,
                    std::size_t elem_bytes, std::int64_t bytes_after_header, std::int64_t& count) {
  count = 0;
  for (std::int32_t d : dims)
    if (d < 0) return BodyCheck::kNegativeSize;
  // The product is formed by division tests: three int32 factors can exceed
  // 64 bits.
  std::int64_t n = 1;
  for (std::int32_t d : dims) {
    if (d == 0) {
      n = 0;
      break;
    }
    if (n > max_count / d) return BodyCheck::kTooManyElements;
    n *= d;
  }
  const std::int64_t per_element = static_cast<std::int64_t>(elem_bytes) * planes;
  if (bytes_after_header < 0 || n > bytes_after_header / per_element) return BodyCheck::kBeyondFile;
  count = n;
  return BodyCheck::kOk;
}

void SetLockedWriteHook(LockedWriteHook hook) {
  g_locked_write_hook = hook;
}

bool WriteLocked(const std::string& path, bool create_new,
                 const std::function<bool(StreamSink&)>& body) {
  platform::File file =
      create_new ? platform::CreateNewForWriting(path) : platform::OpenForReplacing(path);
  if (!file.IsOpen()) return false;
  // Lock first, empty second: a file that another writer is still producing
  // keeps its bytes, and the run never waits on a lock that may not end.
  if (!file.TryLockExclusive()) return false;
  if (!create_new && !file.Truncate(0)) return false;
  bool ok;
  {
    platform::FileStreamBuf buf(file);
    std::ostream os(&buf);
    StreamSink sink{os};
    ok = body(sink) && os.flush() && buf.pubsync() == 0;
  }
  if (ok && g_locked_write_hook != nullptr) g_locked_write_hook(path);
  file.Unlock();
  // A failed close can mean a lost delayed write: the file is not whole.
  return file.Close() && ok;
}

bool ReadWith(const std::string& path,
              const std::function<bool(StreamSource&, std::int64_t file_size)>& body) {
  platform::File file = platform::OpenForReading(path);
  if (!file.IsOpen()) return false;
  const std::int64_t size = file.Size();
  if (size < 0) return false;
  platform::FileStreamBuf buf(file);
  std::istream is(&buf);
  StreamSource source{is};
  return body(source, size);
}

bool ReadWithCFile(const std::string& path,
                   const std::function<bool(CFileSource&, std::int64_t file_size)>& body) {
  std::unique_ptr<std::FILE, CFileCloser> f(platform::OpenCFileForReading(path));
  if (!f) return false;
  const std::int64_t size = platform::CFileSize(f.get());
  if (size < 0) return false;
  CFileSource source{f.get()};
  return body(source, size);
}

}  // namespace strialis::fda_detail
