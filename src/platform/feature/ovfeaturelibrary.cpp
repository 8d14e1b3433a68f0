// The feature library's classes are added here as they are built.
namespace OVC {
int OVFeatureLibraryAnchor() { return 0; }
} // namespace OVC
