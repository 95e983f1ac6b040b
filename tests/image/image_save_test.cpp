/*
 * Saves generated pictures and judges each result from outside the store: files are read back with
 * libpng, Qt, FreeImage or the store's own loader and compared with the pixels that went in.
 * sample makes the picture, store_bytes flattens it so that a comparison before and after shows
 * whether a save changed it, and read_all fetches the file. The type argument of save steers the
 * path: 2 takes a 32-bit store through the fast PNG encoder, while 1, or a 64-bit store, goes
 * through FreeImage. The later tests make saves fail through bad paths, an empty picture, refused
 * memory or a broken stream producer, and check that an earlier file of the name survives.
 */
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <kv/image/color/icc_profile_info.h>
#include <kv/image/io/image_freeimage.h>
#include <kv/image/io/tagged_save.h>
#include <kv/image/store/image_unified.h>
#include <kv/png/fast_png.h>

#include "allocation_failures.h"
#include "libpng_reader.h"
#include "test_support.h"
#include <png.h>

namespace {

using kv::image_freeimage;
using fi_image = kv::image_unified<kv::image_freeimage>;

TEST(image_freeimage_save, flags_per_format_and_value) {
    struct row {
        int fif, value, flags;
    };
    // For PNG, -1 is a default of its own, other values below 10 mean no compression, and from 10
    // on the level is value / 10, capped at 9: 55 gives 5, 150 would give 15 and becomes 9. For
    // JPEG the value is held to 0..100 and joined with 0x8000, so 85 (0x55) gives 0x8055 and -5
    // gives 0x8000, but -1 counts as 100 (0x64). TIFF gives the same flag with and without a
    // value, and the formats without a rule give 0.
    const std::vector<row> table = {
        {FIF_PNG, -1, PNG_Z_BEST_SPEED},
        {FIF_PNG, -7, PNG_Z_NO_COMPRESSION},
        {FIF_PNG, 0, PNG_Z_NO_COMPRESSION},
        {FIF_PNG, 9, PNG_Z_NO_COMPRESSION},
        {FIF_PNG, 10, 1},
        {FIF_PNG, 55, 5},
        {FIF_PNG, 99, 9},
        {FIF_PNG, 150, 9},
        {FIF_JPEG, -1, 0x8064},
        {FIF_JPEG, -5, 0x8000},
        {FIF_JPEG, 0, 0x8000},
        {FIF_JPEG, 85, 0x8055},
        {FIF_JPEG, 100, 0x8064},
        {FIF_JPEG, 101, 0x8064},
        {FIF_TIFF, -1, TIFF_LZW},
        {FIF_TIFF, 40, TIFF_LZW},
        {FIF_BMP, -1, 0},
        {FIF_UNKNOWN, 50, 0},
    };
    for (const row& r : table) {
        EXPECT_EQ(image_freeimage::save_flags(r.fif, r.value), r.flags) << "fif " << r.fif << " value " << r.value;
    }
}

// A 32-bit store with distinct bytes per channel and a varying alpha.
fi_image sample(int w, int h) {
    // The casts wrap modulo 256, so larger pictures still get defined values: at x = 63 the first
    // channel is 567 - 512 = 55. Alpha falls as x * y grows, to 195 at the last pixel of a 13 x 6
    // picture, so a path that drops or premultiplies alpha cannot pass a byte comparison.
    fi_image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.get(x, y) = {std::uint8_t(x * 9), std::uint8_t(y * 13), std::uint8_t(200 - x),
                             std::uint8_t(255 - x * y)};
    return img;
}

std::vector<unsigned char> store_bytes(const image_freeimage& img) {
    // Takes width times bytes per pixel from each scan line, so padding at the end of a row never
    // enters a comparison. A 13 x 6 store of 32 bits gives 6 * 52 = 312 bytes, top row first.
    std::vector<unsigned char> out;
    for (int y = 0; y < img.height(); ++y)
        out.insert(out.end(), img.scanline(y), img.scanline(y) + img.width() * img.bytes_per_pixel());
    return out;
}

QByteArray read_all(const QString& path) {
    // A file that cannot be opened gives an empty array, the same as an empty file, so callers
    // that need the difference must check for the file themselves. The QFile closes when it goes
    // out of scope.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(image_freeimage_save, fast_png_path_writes_rgba_readable_everywhere) {
    QTemporaryDir dir;
    const fi_image img = sample(13, 6);
    const std::vector<unsigned char> before = store_bytes(img);
    // Both ends of the value range are saved, since the pixels must come back exactly whatever the
    // compression.
    for (int value : {100, 0}) {
        SCOPED_TRACE(value);
        const QString path = dir.filePath(QString("fast%1.png").arg(value));
        ASSERT_TRUE(img.save(path, value, 2, QString()));
        // Encoding needs another channel order than the store's, so this shows that the swap is
        // not left behind in the caller's pixels.
        EXPECT_EQ(store_bytes(img), before);
        const QByteArray file = read_all(path);

        // libpng: red of the first pixel is the store's byte 2 of pixel 0
        png_image image;
        // libpng's simplified reader demands a zeroed struct with the version filled in before the
        // first call, and refuses the read otherwise.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.constData(), std::size_t(file.size())));
        // The format must be set after begin_read, which fills in the file's own, and before
        // PNG_IMAGE_SIZE, which is computed from it. BGRA makes libpng deliver the store's byte
        // order, and the row stride of 0 below means rows without gaps, so the buffer has the
        // layout store_bytes produces.
        image.format = PNG_FORMAT_BGRA;
        std::vector<unsigned char> bgra(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr));
        EXPECT_EQ(bgra, before);
        EXPECT_EQ(bgra[2], img.scanline(0)[2]);

        // A Format_ARGB32 pixel is a 32-bit word with alpha on top, which lies in memory as blue,
        // green, red, alpha on a little-endian machine. That is the store's order, so whole rows
        // can be compared with memcmp.
        const QImage q = QImage(path).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(q.size(), QSize(13, 6));
        for (int y = 0; y < 6; ++y) EXPECT_EQ(std::memcmp(q.constScanLine(y), img.scanline(y), 13 * 4), 0);

        image_freeimage back;
        // Whatever the loader prints is captured and dropped, to keep it out of the test's output.
        testing::internal::CaptureStdout();
        back.load(path, exif_tag_map());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(store_bytes(back), before);

        std::vector<std::uint8_t> ours;
        std::uint32_t w, h, ch;
        EXPECT_EQ(kv::fast_png::decode_memory(file.constData(), std::size_t(file.size()), ours, w, h, ch, 4),
                  kv::fast_png::ok);
    }
}

// The fast PNG path stores the store's embedded profile in an iCCP chunk, whole or streamed, and the loader takes it
// back from there. Little CMS's own sRGB profile, also one made at another moment, is left out: the file is the one a
// store without a profile gives.
TEST(image_freeimage_save, fast_png_path_carries_the_embedded_profile_but_the_builtin_srgb) {
    QTemporaryDir dir;
    fi_image img = sample(13, 6);
    const QByteArray fixture = read_all(kv_test::data_path(QStringLiteral("wide_gamut/pillow_rgb8.png")));
    // libpng takes the profile out of the fixture, so the expected bytes do not depend on the
    // loader tested below. The size check stops the test early if the fixture is not the expected
    // one.
    const std::vector<unsigned char> wide =
        kv_test::read_with_libpng(std::vector<std::uint8_t>(fixture.begin(), fixture.end())).profile;
    ASSERT_EQ(wide.size(), 704u);
    cmsHPROFILE made = kv::create_srgb_profile();
    std::vector<unsigned char> srgb = kv::profile_bytes(made);
    cmsCloseProfile(made);
    ASSERT_GE(srgb.size(), 36u);
    // Bytes 24 to 35 of an ICC header hold the creation time as six big-endian 16-bit numbers,
    // hence the demand for at least 36 bytes above. Overwriting them gives a profile that differs
    // from the built-in one in nothing but its time, so a plain comparison of all bytes would fail
    // to recognise it.
    const unsigned char another_moment[12] = {0x07, 0xD1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5};
    std::copy(another_moment, another_moment + 12, srgb.begin() + 24);

    // EXPECT_TRUE is used because the fatal ASSERT macros return without a value and cannot stand
    // in a lambda that returns the path. After a failed save the test goes on and the later reads
    // fail as well.
    const auto save = [&](const QString& name, int value) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, value, 2, QString()));
        return path;
    };
    struct row {
        const char* name;
        std::vector<unsigned char> profile;
        bool carried;
    };
    const row rows[] = {{"wide", wide, true}, {"built-in sRGB", srgb, false}};
    for (const int value : {100, 0}) {
        // img is shared by all rounds and still carries the last row's profile when the second
        // value starts, so it has to be cleared before the reference file is made.
        img.set_icc_profile(static_cast<FIICCPROFILE*>(nullptr));
        // The reference is made anew for each value, because the files are compared byte for byte
        // and the value affects the compressed data.
        const QByteArray plain = read_all(save(QStringLiteral("plain%1.png").arg(value), value));
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + ", value " + std::to_string(value));
            // The struct only points at the row's bytes, and rows outlives every save in the loop.
            // The const_cast is there because the data member is a pointer to non-const.
            FIICCPROFILE profile{0, DWORD(r.profile.size()), const_cast<unsigned char*>(r.profile.data())};
            img.set_icc_profile(&profile);
            const QString path = save(QStringLiteral("%1%2.png").arg(QLatin1String(r.name)).arg(value), value);
            const QByteArray file = read_all(path);
            const kv_test::libpng_file read =
                kv_test::read_with_libpng(std::vector<std::uint8_t>(file.begin(), file.end()));
            ASSERT_TRUE(read.read);
            EXPECT_EQ(read.has_profile, r.carried);
            if (r.carried) {
                EXPECT_EQ(read.profile_name, "Orvessa Wide RGB (Adobe RGB 1998 compatible)");
                EXPECT_TRUE(read.profile == r.profile);
            } else {
                // Equality of the whole file is stricter than the missing profile: no other chunk
                // may differ either.
                EXPECT_EQ(file, plain);
            }
            // The streamed file opens with the same chunks.
            kv::encoded_file whole;
            kv::streamed_file streamed;
            ASSERT_TRUE(img.encode(path, value, 2, QString(), whole));
            ASSERT_TRUE(img.encode_stream(value, 2, streamed));
            // front() below needs at least one piece. The first piece of the whole encoding has to
            // match the streamed head in content and in length.
            ASSERT_FALSE(whole.pieces.empty());
            const auto* head = static_cast<const std::uint8_t*>(whole.pieces.front().data);
            EXPECT_TRUE(streamed.head == std::vector<std::uint8_t>(head, head + whole.pieces.front().size));
            // A left-out profile leaves nothing for the loader to give back, so the round trip is
            // tried for the carried one alone.
            if (!r.carried) continue;
            image_freeimage back;
            testing::internal::CaptureStdout();
            back.load(path, exif_tag_map());
            testing::internal::GetCapturedStdout();
            const FIICCPROFILE* loaded = back.get_icc_profile();
            ASSERT_TRUE(loaded && loaded->data);
            const auto* bytes = static_cast<const unsigned char*>(loaded->data);
            EXPECT_TRUE(std::vector<unsigned char>(bytes, bytes + loaded->size) == r.profile);
        }
    }
}

TEST(image_freeimage_save, freeimage_path_per_format) {
    QTemporaryDir dir;
    const fi_image img = sample(9, 4);
    const std::vector<unsigned char> before = store_bytes(img);
    struct save_case {
        const char* file;
        const char* format;
        int value;
        FREE_IMAGE_FORMAT fif;
        unsigned bpp;
    };
    // A known format name wins over the suffix and its case does not matter: b.out with "jpg" and
    // c.out with "JpG" both become JPEG. An empty or unknown name falls back to the suffix, so
    // d.png with "XYZ" is still PNG. JPEG has no alpha channel and comes back with 24 bits, the
    // others keep 32.
    const std::vector<save_case> cases = {
        {"a.jpg", "", 90, FIF_JPEG, 24},   {"b.out", "jpg", 90, FIF_JPEG, 24}, {"c.out", "JpG", -1, FIF_JPEG, 24},
        {"d.png", "XYZ", 55, FIF_PNG, 32}, {"e.tif", "", -1, FIF_TIFF, 32},    {"f.bmp", "", -1, FIF_BMP, 32},
        {"g.png", "", 5, FIF_PNG, 32},
    };
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(img.save(path, c.value, 1, QString::fromLatin1(c.format)));
        EXPECT_EQ(store_bytes(img), before);  // same bits and the same row order
        EXPECT_EQ(img.bytes_per_pixel(), 4);
        const QByteArray bytes = read_all(path);
        // FreeImage reads straight from this buffer without copying it, so bytes must stay alive
        // until FreeImage_CloseMemory.
        FIMEMORY* mem =
            FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size()));
        // The type is found from the file's signature, which proves the encoder chosen and not
        // merely the name on the drive.
        EXPECT_EQ(FreeImage_GetFileTypeFromMemory(mem, 0), c.fif);
        FIBITMAP* b = FreeImage_LoadFromMemory(c.fif, mem, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(FreeImage_GetBPP(b), c.bpp);
        // The top row stays on top: FreeImage's last scan line is the store's row 0.
        const BYTE* top = FreeImage_GetScanLine(b, 3);
        // The step between pixels is 3 bytes for the JPEG and 4 for the rest, so pixel 5 starts at
        // byte 15 or 20. JPEG is lossy and may miss the red value by up to 12, while the other
        // formats must hit it exactly.
        const int px = int(c.bpp / 8);
        EXPECT_NEAR(top[px * 5 + FI_RGBA_RED], img.get(5, 0).r, c.fif == FIF_JPEG ? 12 : 0);
        FreeImage_Unload(b);
        FreeImage_CloseMemory(mem);
    }

    // A 64-bit store with type 2 goes to FreeImage, which keeps 16 bits per channel.
    fi_image deep = sample(4, 4);
    deep.convert_to_64_bits();
    ASSERT_EQ(deep.bytes_per_pixel(), 8);
    ASSERT_TRUE(deep.save(dir.filePath("deep.png"), 100, 2, QString()));
    FIBITMAP* b = FreeImage_Load(FIF_PNG, QFile::encodeName(dir.filePath("deep.png")).constData(), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FreeImage_GetImageType(b), FIT_RGBA16);
    FreeImage_Unload(b);
}

TEST(image_freeimage_save, failures_leave_existing_files_alone) {
    QTemporaryDir dir;
    const fi_image img = sample(3, 3);
    // With an empty format and a suffix nobody knows there is no encoder to choose, so save
    // returns false before a file is created.
    EXPECT_FALSE(img.save(dir.filePath("name.unknownsuffix"), -1, 1, QString()));
    EXPECT_FALSE(QFile::exists(dir.filePath("name.unknownsuffix")));
    // A folder that does not exist is reported as false on both paths, type 1 and type 2, rather
    // than by an exception.
    EXPECT_FALSE(img.save(dir.filePath("missing/folder/out.png"), -1, 1, QString()));
    EXPECT_FALSE(img.save(dir.filePath("missing/folder/out.png"), 100, 2, QString()));

    // An existing file is replaced only by a complete new one.
    const QString path = dir.filePath("keep.tif");
    ASSERT_TRUE(img.save(path, -1, 1, QString()));
    const QByteArray good = read_all(path);
    // A default-constructed store has no picture to encode. The save must fail before it touches
    // the good file already at this path.
    EXPECT_FALSE(fi_image().save(path, -1, 1, QString()));
    EXPECT_EQ(read_all(path), good);
}

TEST(image_freeimage_save, depth_conversions) {
    fi_image img(1, 1);
    // Grey is the plain average of the three colours, without alpha and without weights: (10 + 20
    // + 31) / 3 = 20, rounded down.
    img.get(0, 0) = {10, 20, 31, 255};
    img.convert_to_8_bits();
    ASSERT_EQ(img.bytes_per_pixel(), 1);
    EXPECT_EQ(img.scanline(0)[0], 20);

    fi_image deep(1, 1);
    deep.convert_to_64_bits();
    auto* w = reinterpret_cast<WORD*>(deep.scanline(0));
    // The same average in 16 bits: 65535 / 3 = 21845, whose high byte is 85. Each pixel is four
    // words here, with alpha last and again not counted.
    w[0] = 65535, w[1] = 0, w[2] = 0, w[3] = 65535;
    deep.convert_to_8_bits();
    EXPECT_EQ(deep.scanline(0)[0], 85);

    fi_image same(3, 2);
    FIBITMAP* before = same.bitmap();
    // Five bytes per pixel is no depth the store converts to, so the request is ignored. The
    // unchanged pointer shows that the bitmap was not even rebuilt.
    same.convert_to_bytes_per_pixel(5);
    EXPECT_EQ(same.bitmap(), before);

    fi_image words(3, 2);
    words.convert_to_bytes_per_pixel(2);
    ASSERT_EQ(words.bytes_per_pixel(), 2);
    FIBITMAP* kept = words.bitmap();
    try {
        // The conversion to 8 bits takes 4 or 8 bytes per pixel as its source. With 2 it throws a
        // std::string, not a std::exception, and the bitmap must be the same one afterwards.
        words.convert_to_8_bits();
        FAIL();
    } catch (const std::string& e) {
        // rfind with position 0 can match at the start only, so this tests the beginning of the
        // text and leaves the place and function open.
        EXPECT_EQ(e.rfind("assert \"bpp==4||bpp==8\" failed at ", 0), 0u) << e;
    }
    EXPECT_EQ(words.bitmap(), kept);

    // 32 and 64 bits keep the embedded profile.
    fi_image profiled(2, 2);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    profiled.set_icc_profile_handle(srgb);
    // The handle is closed right after it is handed over, so the store must not need it any more
    // by then.
    cmsCloseProfile(srgb);
    const long size = profiled.get_icc_profile()->size;
    profiled.convert_to_64_bits();
    EXPECT_EQ(profiled.get_icc_profile()->size, size);
    profiled.convert_to_32_bits();
    EXPECT_EQ(profiled.get_icc_profile()->size, size);
}

// An encoder that cannot get its memory (the picture's copy it encodes, its own buffers, the file growing in memory:
// here every allocation of 1 MiB or more fails) throws std::bad_alloc, and nothing of its file is on the drive: the
// earlier file of the name stays as it was, and no temporary is left beside it.
TEST(image_freeimage_save, an_encoder_that_runs_out_of_memory_throws_and_leaves_the_file_as_it_was) {
    if (!kv_test::allocation_failures_available()) GTEST_SKIP() << "the sanitizer owns the allocator";
    QTemporaryDir dir;
    // 1024 * 768 * 4 bytes are 3 MiB, well above the 1 MiB limit, so a copy of the picture is
    // among the allocations that fail.
    fi_image img(1024, 768);
    std::uint32_t noise = 1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Noise hardly compresses, so the encoded data also grows large instead of staying
            // below the limit. The unsigned arithmetic wraps by definition, and the channels come
            // from the upper bits because the low bits of such a generator repeat after a few
            // steps.
            noise = noise * 1664525u + 1013904223u;
            img.get(x, y) = {std::uint8_t(noise >> 24), std::uint8_t(noise >> 16), std::uint8_t(noise >> 8), 255};
        }
    const struct {
        const char* file;
        int value, type;
    } cases[] = {{"a.bmp", -1, 1}, {"b.tif", -1, 1}, {"c.jpg", 100, 1}, {"d.png", 55, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        const QByteArray earlier("an earlier file of the name");
        {
            // The inner scope closes the file, and so writes it out, before save tries to replace
            // it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
        }
        // The counter is compared later to prove that an allocation was really refused during the
        // save.
        const int failed_before = kv_test::allocations_failed();
        kv_test::fail_allocations(std::size_t(1) << 20, 1000);
        EXPECT_THROW(img.save(path, c.value, c.type, QString()), std::bad_alloc);
        // EXPECT_THROW catches the exception, so this line is reached and the reads and the second
        // save below get their memory again.
        kv_test::stop_failing();
        EXPECT_GT(kv_test::allocations_failed(), failed_before);
        EXPECT_EQ(read_all(path), earlier);
        // Each case leaves its finished file in the folder, so the expected count is the case's
        // index plus one: 1 for a.bmp, 4 for d.png. The index comes from the address of c, which
        // must therefore stay a reference. Hidden files are listed too, so a temporary with a
        // leading dot would be noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), int(&c - cases) + 1);
        // With its memory the same save writes the file.
        EXPECT_TRUE(img.save(path, c.value, c.type, QString()));
        EXPECT_NE(read_all(path), earlier);
    }
}

// A PNG streamed to the drive while it is encoded: an encoder that gives up while its chunks are still taken (the
// fast PNG kit does so for nothing but memory) or that throws std::bad_alloc counts as out of memory: the write throws
// std::bad_alloc, and nothing of the file is on the drive.
TEST(image_freeimage_save, a_streamed_png_whose_encoder_runs_out_of_memory_throws_and_leaves_the_file_as_it_was) {
    QTemporaryDir dir;
    const fi_image img = sample(64, 48);
    kv::streamed_file whole;
    ASSERT_TRUE(img.encode_stream(100, 2, whole));
    const struct {
        const char* encoder;
        std::function<bool(const std::function<bool(const kv::byte_span&)>&)> produce;
    } encoders[] = {
        {"gives up after its first chunk",
         [](const std::function<bool(const kv::byte_span&)>& sink) {
             // The bytes are static, so they stay valid even after the producer has returned. The
             // sink's answer is not looked at: the false below comes from the encoder's side.
             static const unsigned char first[16] = {};
             sink({first, sizeof first});
             return false;
         }},
        {"throws std::bad_alloc",
         [](const std::function<bool(const kv::byte_span&)>&) -> bool { throw std::bad_alloc(); }},
    };
    for (const auto& e : encoders) {
        SCOPED_TRACE(e.encoder);
        const QString path = dir.filePath(QStringLiteral("streamed.png"));
        const QByteArray earlier("an earlier file of the name");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(earlier) == earlier.size());
        }
        // A copy keeps the real head and replaces the producer alone, so the failure comes from
        // the pixel data of an otherwise valid stream, and whole stays usable for the last check.
        kv::streamed_file failing = whole;
        failing.produce = e.produce;
        bool fell_back = false;
        EXPECT_THROW(kv::write_tagged_stream(path, failing, kv::exif_tag_map(), fell_back), std::bad_alloc);
        EXPECT_EQ(read_all(path), earlier);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("streamed.png")});
    }
    // The whole encoder writes it.
    bool fell_back = false;
    // Written over the file the failed rounds left, which shows that they did not block the name.
    EXPECT_EQ(
        kv::write_tagged_stream(dir.filePath(QStringLiteral("streamed.png")), whole, kv::exif_tag_map(), fell_back),
        kv::save_status::written);
}

}  // namespace
