// The programs' version. It is set once, by project(VERSION) in CMakeLists.txt, which passes it
// to the compilers as KX_VERSION_MAJOR, KX_VERSION_MINOR and KX_VERSION_PATCH (the Windows
// version resource is filled from the same project version).
#pragma once

#if !defined(KX_VERSION_MAJOR) || !defined(KX_VERSION_MINOR) || !defined(KX_VERSION_PATCH)
#error "KX_VERSION_MAJOR, KX_VERSION_MINOR and KX_VERSION_PATCH come from CMakeLists.txt"
#endif

#define KX_VERSION_STRINGIZE_(x) #x
#define KX_VERSION_STRINGIZE(x) KX_VERSION_STRINGIZE_(x)

namespace kx {

// "MAJOR.MINOR.PATCH", what every program's --version prints after its name.
inline constexpr const char* kVersionText =
    KX_VERSION_STRINGIZE(KX_VERSION_MAJOR) "." KX_VERSION_STRINGIZE(
        KX_VERSION_MINOR) "." KX_VERSION_STRINGIZE(KX_VERSION_PATCH);

}  // namespace kx
