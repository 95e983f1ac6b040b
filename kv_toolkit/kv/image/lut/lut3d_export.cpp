// Export of a LUT as an ICC input profile (Little CMS) and as a ".cube" text file.

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <lcms2.h>

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QtGlobal>

#include <kv/image/lut/lut3d.h>
#include <kv/image/lut/lut3d_icc.h>

namespace kv {

namespace {

/// What the CLUT sampler needs: the table and the sRGB-to-XYZ transform.
struct ctx_t {
    // Both members are borrowed. The sampler runs only during the cmsStageSampleCLut16bit call, so
    // a context on the stack of add_atob0 lives long enough.
    const lut3d* lut;
    cmsHTRANSFORM rgb_to_xyz;
};

// The CLUT's grid-point count is one byte in an ICC file.
constexpr int max_clut_points = 255;

// Truncates rather than rounds (0.5 gives 32767) and saturates at both ends. The negated
// comparison also sends NaN to 0, before the integer conversion.
cmsUInt16Number to_16bit(float v) {
    const float x = v * 65535.0f;
    if (!(x > 0.0f)) return 0;
    if (x >= 65535.0f) return 65535;
    return cmsUInt16Number(int(x));
}

// Closes the profile on every return path of save_icc; a null handle is skipped.
struct profile_closer {
    cmsHPROFILE profile;
    ~profile_closer() {
        if (profile) cmsCloseProfile(profile);
    }
};

}  // namespace

}  // namespace kv

// Little CMS calls this once per CLUT grid point, with the point's position as three 16-bit
// values. The position is scaled to the table's own grid, interpolated there and converted to XYZ;
// alpha is dropped. It needs a usable table, which save_icc checks beforehand.
int sample_kv_lut_rgba_variable(const cmsUInt16Number In[], cmsUInt16Number Out[], void* cargo) {
    const auto* ctx = static_cast<const kv::ctx_t*>(cargo);
    const int n = ctx->lut->edge_length;
    int index[3];
    float weight[3];
    for (int c = 0; c < 3; ++c) {
        const float position = float(In[c] / 65535.0) * float(n - 1);
        int i = int(position);
        // Full input 65535 on a 17-point table gives position 16; the cell is held at 15 and the
        // weight becomes 1, so the last node is reached without reading past it.
        if (unsigned(i) > unsigned(n - 2)) i = n - 2;
        index[c] = i;
        weight[c] = position - float(i);
    }
    const kv::lut3d::node v = ctx->lut->interpolate_cell(index, weight);
    Out[0] = kv::to_16bit(v.red);
    Out[1] = kv::to_16bit(v.green);
    Out[2] = kv::to_16bit(v.blue);
    // The CLUT must hold XYZ, the profile's connection space, so the table's output is read as
    // sRGB and converted. Source and destination are both three 16-bit values, which allows
    // converting in place.
    cmsDoTransform(ctx->rgb_to_xyz, Out, Out, 1);
    // A zero result would make Little CMS stop sampling.
    return TRUE;
}

namespace kv {

bool write_profile_text_tag(cmsHPROFILE profile, cmsTagSignature signature, const QString& text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu) return false;
    bool ok = true;
    if (!cmsMLUsetASCII(mlu, "en", "US", qUtf8Printable(text))) {
        qWarning("CMS check: 'cmsMLUsetASCII(mlu, lang, country, qUtf8Printable(text))' failed.");
        ok = false;
    } else if (!cmsWriteTag(profile, signature, mlu)) {
        qWarning("CMS check: 'cmsWriteTag(profile, signature, mlu)' failed.");
        ok = false;
    }
    // cmsWriteTag stores its own copy of the text, so the object is freed on success and failure
    // alike.
    cmsMLUfree(mlu);
    return ok;
}

namespace {

// Builds the AToB0 pipeline (identity curves, the LUT as a 16-bit CLUT, identity curves) and
// writes it into the profile; logs each failing step by its expression.
bool add_atob0(cmsHPROFILE profile, const lut3d& lut) {
    // All handles start as null so that the releaser can run after any early return and free only
    // what was created.
    cmsHPROFILE srgb_profile = nullptr;
    cmsHPROFILE xyz_profile = nullptr;
    cmsHTRANSFORM rgb_to_xyz = nullptr;
    cmsPipeline* pipeline = nullptr;
    struct releaser {
        // References, because the handles are assigned after the releaser has been constructed;
        // copies would stay null.
        cmsHPROFILE& srgb_profile;
        cmsHPROFILE& xyz_profile;
        cmsHTRANSFORM& rgb_to_xyz;
        cmsPipeline*& pipeline;
        ~releaser() {
            if (pipeline) cmsPipelineFree(pipeline);
            if (rgb_to_xyz) cmsDeleteTransform(rgb_to_xyz);
            if (srgb_profile) cmsCloseProfile(srgb_profile);
            if (xyz_profile) cmsCloseProfile(xyz_profile);
        }
    } release{srgb_profile, xyz_profile, rgb_to_xyz, pipeline};

// Leaves the enclosing function on failure and relies on the releaser for cleanup.
#define KV_CMS_CHECK(expression)                          \
    if (!(expression)) {                                  \
        qWarning("CMS check: '%s' failed.", #expression); \
        return false;                                     \
    }
    srgb_profile = cmsCreate_sRGBProfile();
    KV_CMS_CHECK(srgb_profile);
    xyz_profile = cmsCreateXYZProfile();
    KV_CMS_CHECK(xyz_profile);
    // The flags turn off the one-pixel cache and the pipeline optimisation, so each grid point
    // goes through the plain sRGB to XYZ conversion.
    rgb_to_xyz = cmsCreateTransform(srgb_profile, TYPE_RGB_16, xyz_profile, TYPE_XYZ_16, INTENT_PERCEPTUAL,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    KV_CMS_CHECK(rgb_to_xyz);
    pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    if (!pipeline) return false;

    // A null curve array stands for identity curves. The sequence curves, CLUT, curves is a layout
    // that an ICC AToB tag can store. Once inserted, a stage belongs to the pipeline and is freed
    // with it.
    cmsStage* input_identity_stage = cmsStageAllocToneCurves(nullptr, 3, nullptr);
    KV_CMS_CHECK(input_identity_stage);
    KV_CMS_CHECK(cmsPipelineInsertStage(pipeline, cmsAT_END, input_identity_stage));

    ctx_t ctx{&lut, rgb_to_xyz};
    // An edge-256 table is sampled on the largest grid the file format can hold.
    const int points = std::min(lut.edge_length, max_clut_points);
    // The null table reserves points³ × 3 values that the sampler fills next. Up to 255 points the
    // CLUT has the table's own grid; with 256 the grids differ, and CLUT point 127 falls near
    // table position 127.5, so values are interpolated.
    cmsStage* lut_transform_stage = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(points), 3, 3, nullptr);
    KV_CMS_CHECK(lut_transform_stage);
    if (!cmsStageSampleCLut16bit(lut_transform_stage, sample_kv_lut_rgba_variable, (void*)&ctx, 0)) {
        qWarning("CMS check: '%s' failed.",
                 "cmsStageSampleCLut16bit(lut_transform_stage, sample_kv_lut_rgba_variable, (void*)&ctx, 0)");
        // The stage is not in the pipeline yet, so freeing the pipeline would not release it.
        cmsStageFree(lut_transform_stage);
        return false;
    }
    KV_CMS_CHECK(cmsPipelineInsertStage(pipeline, cmsAT_END, lut_transform_stage));

    cmsStage* output_identity_stage = cmsStageAllocToneCurves(nullptr, 3, nullptr);
    KV_CMS_CHECK(output_identity_stage);
    KV_CMS_CHECK(cmsPipelineInsertStage(pipeline, cmsAT_END, output_identity_stage));

    // The tag takes a copy of the pipeline; ours is released on return.
    const cmsTagSignature signature = cmsSigAToB0Tag;
    KV_CMS_CHECK(cmsWriteTag(profile, signature, pipeline));
#undef KV_CMS_CHECK
    return true;
}

}  // namespace

// Builds and serialises the whole profile in memory before the file is opened, so a failure in
// Little CMS never touches the target.
bool lut3d::save_icc(const QString& path) const {
    if (!is_usable()) {
        qWarning("%s: the LUT has no usable table; nothing written to %s.", Q_FUNC_INFO, qUtf8Printable(path));
        return false;
    }
    // Without primaries and transfer curves the profile gets no matrix or curve tags, which leaves
    // the colour conversion to AToB0 alone.
    profile_closer profile{cmsCreateRGBProfile(cmsD50_xyY(), nullptr, nullptr)};
    if (!profile.profile) {
        qWarning("Failed to create empty RGB ICC profile.");
        return false;
    }
    cmsSetDeviceClass(profile.profile, cmsSigInputClass);
    cmsSetColorSpace(profile.profile, cmsSigRgbData);
    // Must agree with the XYZ values that the CLUT sampler produces.
    cmsSetPCS(profile.profile, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(profile.profile, 0);
    cmsSetProfileVersion(profile.profile, 4.2);
    cmsSetHeaderManufacturer(profile.profile, 0x5A745661u);  // "ZtVa"

    if (!write_profile_text_tag(profile.profile, cmsSigDeviceMfgDescTag, QStringLiteral("Zentavo"))) {
        qWarning("Failed to set cmsSigDeviceMfgDescTag text.");
        return false;
    }
    // An untitled table is named after the file with only its last suffix removed: "film.v2.icc"
    // gives "film.v2".
    const QString description =
        title.empty() ? QFileInfo(path).completeBaseName() : QString::fromUtf8(title.data(), int(title.size()));
    if (!write_profile_text_tag(profile.profile, cmsSigProfileDescriptionTag, description)) {
        qWarning("Failed to set cmsSigProfileDescriptionTag text.");
        return false;
    }
    if (!add_atob0(profile.profile, *this)) {
        qWarning("Failed to add cmsSigAToB0Tag to profile.");
        return false;
    }
    // The ID is a digest of the profile's contents, so it has to follow the last tag or header
    // change.
    if (!cmsMD5computeID(profile.profile)) {
        qWarning("Failed to compute ICC profile id..");
        return false;
    }
    cmsUInt32Number size = 0;
    QByteArray bytes;
    // The first call, with no buffer, only reports the size; the second fills the buffer. A
    // failure of the second is folded into size 0, so one test covers it.
    if (cmsSaveProfileToMem(profile.profile, nullptr, &size)) {
        bytes.resize(int(size));
        if (!cmsSaveProfileToMem(profile.profile, bytes.data(), &size)) size = 0;
    }
    if (size == 0) {
        qWarning("Failed to save ICC profile to memory buffer.");
        return false;
    }

    // Written beside the target and renamed, so a failed save leaves an existing file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Failed to open ICC profile file %s: %s (%d).", qUtf8Printable(path),
                 qUtf8Printable(file.errorString()), int(file.error()));
        return false;
    }
    qint64 written = 0;
    // A write may accept fewer bytes than offered, so the loop continues from the offset reached.
    // A result of 0 also counts as failure, since otherwise the loop might never end.
    while (written < qint64(size)) {
        const qint64 n = file.write(bytes.constData() + written, qint64(size) - written);
        if (n <= 0) {
            qWarning("Failed to write to %s: %s (%d).", qUtf8Printable(path), qUtf8Printable(file.errorString()),
                     int(file.error()));
            file.cancelWriting();
            return false;
        }
        written += n;
    }
    // A failed flush is only logged; the return value depends on the commit that follows.
    if (!file.flush()) {
        qWarning("Failed to flush %s: %s (%d).", qUtf8Printable(path), qUtf8Printable(file.errorString()),
                 int(file.error()));
    }
    if (!file.commit()) {
        qWarning("Failed to write to %s: %s (%d).", qUtf8Printable(path), qUtf8Printable(file.errorString()),
                 int(file.error()));
        return false;
    }
    return true;
}

bool lut3d::save_cube(const QString& path, unsigned cube_length, const std::string& program_name,
                      const QString& author_name) const {
    // Besides limiting the output format, this keeps the length within the 32 entries of input
    // below.
    if (cube_length != 17 && cube_length != 32) throw std::logic_error("Cube length must be 17 or 32");
    if (!is_usable()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QTextStream out(&file);

    out << "#Generated by: Zentavo";
    if (!program_name.empty()) out << " - " << QString::fromUtf8(program_name.data(), int(program_name.size()));
    if (!author_name.isEmpty()) out << " - Author: " << author_name;
    out << "\n";
    // Without a slash lastIndexOf gives -1 and start becomes 0. A dot before start belongs to a
    // folder, so "/luts.v2/film" yields "film", while "/luts/film.v2.cube" yields "film.v2".
    const int start = path.lastIndexOf('/') + 1;
    const int dot = path.lastIndexOf('.');
    const QString base_name = dot >= start ? path.mid(start, dot - start) : path.mid(start);
    out << "TITLE \"" << base_name << "\"\n";
    out << "LUT_3D_SIZE " << QString::number(cube_length) << "\n";

    // The file runs red fastest; each component is quantised to 8 bits first.
    auto quantised = [](float x) { return double(lut_component_to_byte(x)) / 255.0; };
    const int length = int(cube_length);
    int input[32];
    // The factor is 255 / 31, which spreads 32 points over the 8-bit inputs: points 1, 2 and 31
    // become 8, 16 and 255. Only the 32-point branch reads these.
    for (int m = 0; m < length; ++m) input[m] = std::min(int(std::lround(float(m) * 8.225806f)), 255);
    for (int b = 0; b < length; ++b) {
        for (int g = 0; g < length; ++g) {
            for (int r = 0; r < length; ++r) {
                double rgb[3];
                if (length == 17) {
                    // Grid coordinates are passed directly because most 17-point positions have no
                    // exact 8-bit input: 8 / 16 would be 127.5.
                    const node v = sample_17(r, g, b);
                    rgb[0] = quantised(v.red);
                    rgb[1] = quantised(v.green);
                    rgb[2] = quantised(v.blue);
                } else {
                    const node v = sample(input[r], input[g], input[b]);
                    rgb[0] = std::round(quantised(v.red) * 10000.0) / 10000.0;
                    rgb[1] = std::round(quantised(v.green) * 10000.0) / 10000.0;
                    rgb[2] = std::round(quantised(v.blue) * 10000.0) / 10000.0;
                }
                // QString::number ignores the user's locale, so the decimal separator is always a
                // point.
                out << QString("%1 %2 %3\n")
                           .arg(QString::number(rgb[0], 'f', 4), QString::number(rgb[1], 'f', 4),
                                QString::number(rgb[2], 'f', 4));
            }
        }
    }
    // The stream has its own buffer; it must be emptied into the file before the status is tested
    // and the file committed, or the last rows could be missing.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace kv
