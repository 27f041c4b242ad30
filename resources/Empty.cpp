// Keeps the library non-empty before any resource is compiled in.
namespace mendora::resources {
int resourcesLinked = 0;
}
