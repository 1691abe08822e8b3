// A plug-in that exports none of the hook names: the setup must run as without a plug-in.
#if defined(_WIN32)
#define KX_EXPORT extern "C" __declspec(dllexport)
#else
#define KX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KX_EXPORT int UnrelatedExport() {
  return 1;
}
