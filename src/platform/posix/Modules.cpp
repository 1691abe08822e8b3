// Modules on Linux: plug-ins and servers are shared objects loaded with dlopen, built-in modules
// are looked up by name, and PE files (setup modules, resource libraries) are read as data
// through the PE resource reader.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/KxError.h"
#include "base/Text.h"
#include "platform/Modules.h"
#include "platform/pe/PeImage.h"
#include "platform/pe/VersionInfo.h"
#include "platform/posix/BuiltinModules.h"
#include "platform/posix/HostModules.h"
#include "platform/posix/Prefix.h"

namespace kx::os {

namespace {

// A PE file mapped into memory (read into it where it cannot be mapped) with its parsed resource
// tree. Mapped pages belong to the file, not to the process's private memory, and are read only
// when touched: a setup's archive is not copied before it is read.
struct PeFile {
  PeFile() = default;
  PeFile(const PeFile&) = delete;
  PeFile& operator=(const PeFile&) = delete;
  ~PeFile() {
    if (mapped != nullptr) munmap(mapped, bytes.size());
  }

  void* mapped = nullptr;
  std::vector<uint8_t> copy;  // when the file could not be mapped
  std::span<const uint8_t> bytes;
  std::unique_ptr<pe::PeImage> image;
};

// A parsed PE file at a host path; nothing when it is unreadable, not a PE image, malformed or
// larger than a PE image can address (4 GB). why, when given, then says which, naming the file
// as shown.
std::unique_ptr<PeFile> ReadPeFile(const std::string& hostPath, std::string* why = nullptr,
                                   const std::string& shown = {}) {
  const auto fail = [&](const std::string& problem) -> std::unique_ptr<PeFile> {
    if (why != nullptr) *why = problem;
    return nullptr;
  };
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + shown + ": " + std::strerror(errno));
  struct stat st;
  char magic[2] = {};
  auto file = std::make_unique<PeFile>();
  bool complete = false;
  std::string problem = shown + " is not a Windows module";
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "cannot open " + shown + ": not a file";
  } else if (st.st_size > 0xFFFFFFFFll) {
    problem = shown + " is larger than a Windows module can be";
  } else if (pread(fd, magic, 2, 0) == 2 && magic[0] == 'M' && magic[1] == 'Z') {
    // Only a file that starts with "MZ" is read.
    const auto size = static_cast<size_t>(st.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      file->mapped = mapped;
      file->bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(mapped), size);
      complete = true;
    } else {
      file->copy.resize(size);
      size_t done = 0;
      while (done < size) {
        const ssize_t n = pread(fd, file->copy.data() + done, size - done, done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      file->bytes = file->copy;
      complete = done == size;
      if (!complete) problem = "cannot read " + shown;
    }
  }
  close(fd);
  if (!complete || !pe::LooksLikePe(file->bytes)) return fail(problem);
  try {
    file->image = std::make_unique<pe::PeImage>(file->bytes);
  } catch (const Exception& e) {
    // A module cut short, or damaged in its headers or resource tree.
    return fail(shown + " is a damaged Windows module: " + e.what());
  }
  return file;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::mutex builtinMutex;
std::map<std::string, posix::BuiltinLookup>& BuiltinTable() {
  static std::map<std::string, posix::BuiltinLookup> table;  // keyed by lower-case file name
  return table;
}

posix::BuiltinLookup FindBuiltin(const std::string& path) {
  std::lock_guard lock(builtinMutex);
  const auto it = BuiltinTable().find(LowerCase(FileNamePart(path)));
  return it == BuiltinTable().end() ? nullptr : it->second;
}

}  // namespace

namespace posix {

void RegisterBuiltinModule(const std::string& dllName, BuiltinLookup lookup) {
  std::lock_guard lock(builtinMutex);
  BuiltinTable()[LowerCase(FileNamePart(dllName))] = lookup;
}

}  // namespace posix

struct Module::Impl {
  ~Impl() {
    if (handle != nullptr) dlclose(handle);
  }

  void* handle = nullptr;                  // dlopen handle of a shared object
  posix::BuiltinLookup builtin = nullptr;  // entry points of a built-in module
  std::unique_ptr<PeFile> resources;       // a PE file's resources

  // The program's own module follows posix::ProgramImage(), which kxsetup may point at the setup
  // module it runs. Files read earlier stay alive so that resource bytes handed out stay valid.
  bool self = false;
  bool selfRead = false;
  std::string selfPath;
  const PeFile* selfCurrent = nullptr;
  std::vector<std::unique_ptr<PeFile>> selfFiles;
  std::mutex selfMutex;
};

Module::Module(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Module::Module(Module&& other) noexcept = default;
Module& Module::operator=(Module&& other) noexcept = default;
Module::~Module() = default;

std::optional<Module> Module::Load(const std::string& path) {
  if (const posix::BuiltinLookup lookup = FindBuiltin(path)) {
    auto impl = std::make_unique<Impl>();
    impl->builtin = lookup;
    return Module(std::move(impl));
  }
  const std::optional<std::string> mapped = posix::MapPath(path);
  if (!mapped) return std::nullopt;
  const std::string& host = *mapped;
  // A PE file cannot run here; it still serves its resources (a dialog library is loaded this
  // way), and has no entry points.
  if (std::unique_ptr<PeFile> file = ReadPeFile(host)) {
    auto impl = std::make_unique<Impl>();
    impl->resources = std::move(file);
    return Module(std::move(impl));
  }
  void* handle = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->handle = handle;
  return Module(std::move(impl));
}

std::optional<Module> Module::LoadAsData(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path);
  if (!host) return std::nullopt;
  std::unique_ptr<PeFile> file = ReadPeFile(*host);
  if (!file) return std::nullopt;
  auto impl = std::make_unique<Impl>();
  impl->resources = std::move(file);
  return Module(std::move(impl));
}

void* Module::NativeHandle() const {
  return impl_->handle;
}

Module& Module::Self() {
  static Module self = [] {
    auto impl = std::make_unique<Impl>();
    impl->self = true;
    impl->handle = dlopen(nullptr, RTLD_NOW);
    return Module(std::move(impl));
  }();
  return self;
}

void* Module::GetProcAddress(const char* name) const {
  if (impl_ == nullptr || name == nullptr) return nullptr;
  if (impl_->builtin != nullptr) return impl_->builtin(name);
  if (impl_->handle != nullptr) return dlsym(impl_->handle, name);
  return nullptr;
}

std::optional<std::span<const uint8_t>> Module::FindResource(const ResName& name, int type) const {
  if (impl_ == nullptr || type < 0 || type > 0xFFFF) return std::nullopt;
  const pe::PeImage* image = nullptr;
  std::unique_lock<std::mutex> lock;
  if (impl_->self) {
    lock = std::unique_lock(impl_->selfMutex);
    const std::string path = posix::ProgramImage();
    if (!impl_->selfRead || path != impl_->selfPath) {
      impl_->selfRead = true;
      impl_->selfPath = path;
      impl_->selfCurrent = nullptr;
      if (std::unique_ptr<PeFile> file = ReadPeFile(path)) {
        impl_->selfCurrent = file.get();
        impl_->selfFiles.push_back(std::move(file));
      }
    }
    if (impl_->selfCurrent != nullptr) image = impl_->selfCurrent->image.get();
  } else if (impl_->resources) {
    image = impl_->resources->image.get();
  }
  if (image == nullptr) return std::nullopt;
  const pe::Resource* resource = image->Find(static_cast<uint16_t>(type), name);
  if (resource == nullptr) return std::nullopt;
  return resource->data;
}

bool CallHook(void* entry, char* buffer) {
  using Hook = bool (*)(char*);
  return reinterpret_cast<Hook>(entry)(buffer);
}

int32_t CallServerEntry(void* entry) {
  using ServerEntry = int32_t (*)();
  return reinterpret_cast<ServerEntry>(entry)();
}

std::optional<FileVersion> GetFileVersion(const std::string& path) {
  const std::optional<std::string> host = posix::MapPath(path);
  if (!host) return std::nullopt;
  const std::unique_ptr<PeFile> file = ReadPeFile(*host);
  if (!file) return std::nullopt;
  // The version resource is number 1; any other of the type serves when that one is missing.
  const pe::Resource* resource =
      file->image->Find(static_cast<uint16_t>(ResType::Version), static_cast<uint16_t>(1));
  if (resource == nullptr) {
    for (const pe::Resource& candidate : file->image->Resources()) {
      if (pe::SameName(candidate.type, static_cast<uint16_t>(ResType::Version))) {
        resource = &candidate;
        break;
      }
    }
  }
  if (resource == nullptr) return std::nullopt;
  return pe::ParseFileVersion(resource->data);
}

namespace posix {

std::string ModuleProblem(const std::string& hostPath) {
  std::string why;
  return ReadPeFile(hostPath, &why, hostPath) ? std::string() : why;
}

}  // namespace posix

}  // namespace kx::os
