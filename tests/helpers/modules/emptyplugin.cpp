// A plug-in that exports none of the hook names: the setup must run as without a plug-in.
extern "C" __attribute__((visibility("default"))) int UnrelatedExport() {
  return 1;
}
