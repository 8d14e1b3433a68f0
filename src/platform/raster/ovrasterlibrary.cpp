// The raster reader library's classes are added here as they are built.
namespace OVC {
int OVRasterLibraryAnchor() { return 0; }
} // namespace OVC
