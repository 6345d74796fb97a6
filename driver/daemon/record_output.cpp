/*
 * Appends pointer records to a file as text lines. The object owns the stream from open until its
 * destructor closes it.
 */
#include "pointer_outputs.h"

#include <cerrno>
#include <cstring>

namespace tpx::driver {

std::unique_ptr<RecordOutput> RecordOutput::open(const std::string& path, std::string& error) {
  // "a" keeps earlier lines; "e" closes the file on exec.
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<RecordOutput>(new RecordOutput(f));
}

RecordOutput::~RecordOutput() { std::fclose(file_); }

void RecordOutput::deliver(const PointerRecord& record) {
  std::fprintf(file_, "%s\n", formatRecord(record).c_str());
  std::fflush(file_);
}

}  // namespace tpx::driver
