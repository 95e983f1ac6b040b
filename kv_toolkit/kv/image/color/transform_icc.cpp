// ICC transform application of the FreeImage store.
#include <iostream>
#include <type_traits>

#include <lcms2.h>

#include <kv/image/io/image_freeimage.h>
#include <kv/image/store/image_unified.h>
#include <kv/image/toolkit_assert.h>

namespace kv {

template <class Impl>
void image_unified<Impl>::apply_icc_profile(cmsHTRANSFORM transform) {
    static_assert(std::is_same<Impl, image_freeimage>::value, "only the FreeImage store applies ICC transforms");
    // The pixel size is checked before the transform: a wrong image is an error even without a transform.
    toolkit_assert(this->bytes_per_pixel() == 4, __FILE__, __LINE__, __PRETTY_FUNCTION__, "bytes_per_pixel()==4");
    if (!transform) {
        std::cerr << "apply_icc_profile"
                  << " No icc_profile_transform" << std::endl;
        return;
    }
    const auto pitch = cmsUInt32Number(this->pitch());
    cmsDoTransformLineStride(transform, this->bits(), this->bits(), cmsUInt32Number(this->width()),
                             cmsUInt32Number(this->height()), pitch, pitch, 1, 1);
}

template void image_unified<image_freeimage>::apply_icc_profile(cmsHTRANSFORM);

}  // namespace kv
