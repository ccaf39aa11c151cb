// Reading and writing page images. Every decoder reports what is wrong with
// a file in words and never reads past what the file holds; the sizes a
// header claims are checked before anything is allocated.
#include "image.h"

#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes (JWRN_JPEG_EOF).
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "failure.h"
#include "orientation.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;

// Every read failure becomes a Failure carrying kExitImage, with a message that names the file
// first and then what is wrong with it.
[[noreturn]] void badImage(const fs::path& path, const std::string& what) {
    throw Failure(kExitImage, "cannot read image " + path.string() + ": " + what);
}

// Write failures use kExitOutput instead, so callers can tell a bad input from an output that
// could not be made.
[[noreturn]] void cannotWrite(const fs::path& path, const std::string& what) {
    throw Failure(kExitOutput, "cannot write " + path.string() + ": " + what);
}

// Runs before any pixel buffer is sized from a header's claims. Zero in either dimension is
// refused first, with its own message.
void checkSize(const fs::path& path, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0)
        badImage(path, "the image is empty (" + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels)");
    // Each side is held to a million before the product is taken, and || stops at the first true
    // test. So width * height is only ever computed on values that fit easily in 64 bits.
    if (width > 1000000 || height > 1000000 || width * height > kMaxImagePixels)
        badImage(path, std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is more than a page image can be (at most " +
                           std::to_string(kMaxImagePixels >> 20) + " megapixels)");
}

// Composes a sample with its alpha over white paper.
inline uint8_t overWhite(unsigned value, unsigned alpha, unsigned max) {
    // Mixes the sample with white in proportion to its alpha, then rescales to 0..255. With max
    // 255, value 0 and alpha 128: (0 + 255*127) * 255 / 65025 = 127, a mid grey. Alpha 0 gives 255
    // whatever the value.
    return static_cast<uint8_t>((value * alpha + max * (max - alpha)) * 255 / (max * max));
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The truncation message shared by the PNG and JPEG readers; WebP and PNM spell out the same words
// where they find a short file.
constexpr const char* kTruncated = "the file ends before the image does (truncated)";

// Keeps a reader's warning for Image::warnings: each text once, and no more
// than a few (a damaged stretch of data can warn on every line after it).
void noteWarning(std::vector<std::string>& warnings, const std::string& text) {
    // Only the first eight distinct texts are kept. Any later warning, new or repeated, is
    // dropped, so a run of damaged lines cannot flood the report.
    constexpr size_t kMostWarnings = 8;
    // A text already present is not added a second time, so each warning appears once however
    // often the reader emits it.
    if (warnings.size() < kMostWarnings &&
        std::find(warnings.begin(), warnings.end(), text) == warnings.end())
        warnings.push_back(text);
}

// The File closes the stream with fclose when it leaves scope. The error text comes from errno as
// fopen set it.
File openRead(const fs::path& path) {
    // Opened in binary mode, so the decoders see the bytes exactly as stored.
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing or unreadable file is reported with the system's own reason.
    if (!f) badImage(path, std::string(std::strerror(errno)));
    return File(f, &std::fclose);
}

// ---- PNG ------------------------------------------------------------------

struct PngError {
    // Filled by pngFail before it jumps back. It is read only when decodePng returns false.
    char message[256];
    // An empty string means libpng raised no iCCP warning. readPng fails the image only if this is
    // set and no profile was kept.
    char profileWarning[256];  // why libpng set an iCCP chunk aside, if it did
    // Set when the header's size is refused, so readPng can report the size through checkSize
    // rather than as a libpng error.
    bool tooLarge;
    bool rowsDone;  // damage after the pixels (in the chunks that close the file) is a warning
    // The header's claimed size, copied out so checkSize can word the refusal.
    uint64_t width, height;
    // The stream being read, so pngFail can test for end of file.
    FILE* file;
    // Points at the Image's own warning list, which outlives the decode.
    std::vector<std::string>* warnings;
};

// libpng's error callback. It must not return, so it ends in png_longjmp back to the setjmp in
// decodePng.
void pngFail(png_structp png, png_const_charp message) {
    // The error pointer is the PngError passed to png_create_read_struct.
    auto* err = static_cast<PngError*>(png_get_error_ptr(png));
    // libpng says only "Read Error" when the file runs out.
    std::snprintf(err->message, sizeof err->message, "%s",
                  !std::feof(err->file) ? message
                  : err->rowsDone       ? "the file ends before its closing chunk"
                                        : kTruncated);
    // Control resumes in decodePng's setjmp branch, which frees libpng's structures.
    png_longjmp(png, 1);
}

// libpng's warnings, its benign errors among them (an ancillary chunk with a
// bad checksum, which it skips), are damage it read past. Those about an
// iCCP chunk decide whether the profile can be used (see readPng) and are
// otherwise harmless remarks on common profiles.
void pngWarning(png_structp png, png_const_charp message) {
    // Every warning reaches this handler, including errors that libpng treats as benign.
    auto* err = static_cast<PngError*>(png_get_error_ptr(png));
    // Only the last iCCP warning is kept. Its presence, together with an absent profile, is what
    // readPng treats as an unusable profile.
    if (std::strstr(message, "iCCP"))
        std::snprintf(err->profileWarning, sizeof err->profileWarning, "%s", message);
    else
        noteWarning(*err->warnings, message);
}

// Decodes into `out`: 8-bit grey, grey and alpha, RGB or RGB and alpha as
// stored (palettes and small depths expanded, 16 bits scaled), and the
// colour chunks into out->declared. Returns false with `err` set. Kept free
// of objects with destructors between setjmp and longjmp.
bool decodePng(FILE* file, Image* out, int* channels, PngError* err) {
    // err doubles as the error pointer, so both callbacks reach this decode's own state and not a
    // global.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, err, pngFail, pngWarning);
    // Skipped when the read struct failed, so a null png is never passed on.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Either allocation failing lands here. png_destroy_read_struct is given whichever pointers
    // exist.
    if (!info) {
        std::snprintf(err->message, sizeof err->message, "out of memory");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Any libpng error after this point lands here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // Every pixel was read: what is wrong after them costs the picture nothing.
        if (err->rowsDone)
            noteWarning(out->warnings,
                        std::string("damaged after the image data: ") + err->message);
        // The only error branch that can report success: damage after every row was read. It is
        // recorded as a warning instead.
        return err->rowsDone;
    }
    // The header is read with the file's own stream. Everything up to png_read_update_info only
    // sets up the transformations.
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info),
                      height = png_get_image_height(png, info);
    err->width = width, err->height = height;
    // This mirrors checkSize and must run before the pixel buffer is sized. It sets tooLarge so
    // readPng, not libpng, words the refusal.
    if (width == 0 || height == 0 || width > 1000000 || height > 1000000 ||
        uint64_t(width) * height > kMaxImagePixels) {
        err->tooLarge = true;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // After these transformations the channel count can be 1, 2, 3 or 4, where 2 and 4 carry
    // alpha. readPng composes the alpha away.
    png_set_expand(png);    // palette to RGB, 1 to 4 bits to 8, transparency to alpha
    png_set_scale_16(png);  // 16 bits to 8, rounded
    // An interlaced file needs seven passes and a plain one needs a single pass. png_read_row is
    // called that many times per row.
    const int passes = png_set_interlace_handling(png);
    // The transformations take effect only after this call. png_get_channels afterwards reports
    // the expanded count.
    png_read_update_info(png, info);
    out->width = int(width);
    out->height = int(height);
    *channels = png_get_channels(png, info);
    // Grey with alpha still counts as grey, and RGB with alpha as RGB. The alpha channel is beyond
    // what the colour space's channel count covers.
    const bool colour = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) != 0;
    out->space = colour ? ColourSpace::Rgb : ColourSpace::Grey;

    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    int intent = 0;
    // An embedded profile takes precedence. The sRGB flag is recorded only when there is no usable
    // iCCP.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) && profile)
        out->declared.iccProfile.assign(profile, profile + profileLength);
    else if (png_get_sRGB(png, info, &intent))
        out->declared.srgb = true;
    // Gamma and chromaticities are recorded independently of the profile, if the file declares
    // them.
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma)) out->declared.gamma = gamma;
    // Eight doubles in the order libpng returns them: white point, then red, green and blue, each
    // as x then y.
    double* c = out->declared.chromaticities.data();
    out->declared.hasChromaticities =
        png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    // An eXIf chunk placed before the pixels is read here. One placed after them is read after
    // png_read_end.
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif)
        out->orientation = exifOrientation(exif, exifLength);

    // Each row holds width samples of every channel after expansion, and rows sit back to back in
    // out->pixels.
    const size_t row = size_t(width) * size_t(*channels);
    out->pixels.resize(row * height);
    // With interlacing every pass revisits every row in the same buffer, so the rows build up
    // across passes into the full image.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, out->pixels.data() + row * y, nullptr);
    // An eXIf chunk may also come after the pixels.
    err->rowsDone = true;
    // Reads the chunks after the image data, where a late eXIf may sit.
    png_read_end(png, info);
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exif)
        out->orientation = exifOrientation(exif, exifLength);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Image and PngError live on the heap and are owned here. This keeps objects with destructors out
// of decodePng's frame, which longjmp can leave without running them.
Image readPng(const fs::path& path) {
    File file = openRead(path);
    auto image = std::make_unique<Image>();
    // make_unique value-initialises the aggregate. The messages therefore start empty and both
    // flags false, which the checks below rely on.
    auto err = std::make_unique<PngError>();
    err->file = file.get();
    err->warnings = &image->warnings;
    int channels = 0;
    if (!decodePng(file.get(), image.get(), &channels, err.get())) {
        // checkSize is expected to throw for the recorded size. badImage then covers any other
        // failure with libpng's message.
        if (err->tooLarge) checkSize(path, err->width, err->height);
        badImage(path, err->message);
    }
    // A profile libpng set aside is treated as a failure and not a warning, because the colours
    // cannot be interpreted without it.
    if (image->declared.iccProfile.empty() && err->profileWarning[0])
        badImage(path, std::string("its ICC profile cannot be used: ") + err->profileWarning);
    image->format = "PNG";
    // Alpha composed over white paper.
    const int c = image->channels();
    // channels exceeds c only when an alpha channel is present, and that alpha is the channel at
    // index c.
    if (channels > c) {
        std::vector<uint8_t>& p = image->pixels;
        const size_t n = size_t(image->width) * size_t(image->height);
        // The pixels are compacted in place from the start. A pixel's new position never lies past
        // samples still to be read, so no source is overwritten before use. Example for RGBA:
        // pixel 1 is written at bytes 3..5 after being read from 4..7.
        for (size_t i = 0; i < n; ++i)
            for (int ch = 0; ch < c; ++ch)
                p[i * size_t(c) + size_t(ch)] = overWhite(p[i * size_t(channels) + size_t(ch)],
                                                          p[i * size_t(channels) + size_t(c)], 255);
        // The buffer is shrunk to c samples per pixel once every pixel has moved.
        p.resize(n * size_t(c));
    }
    return std::move(*image);
}

// One PNG chunk: length, type, data and the CRC of type and data.
void appendPngChunk(std::vector<uint8_t>& out, const char type[4],
                    const std::vector<uint8_t>& data) {
    // The length covers only the data: a 13-byte payload gives a chunk of 4 + 4 + 13 + 4 = 25
    // bytes.
    const uint32_t n = uint32_t(data.size());
    // PNG stores the length big-endian, most significant byte first.
    const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.insert(out.end(), length, length + 4);
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC runs over the type and the data, not the length, starting from the type's offset in
    // out.
    const uLong crc = crc32(0, out.data() + typeAt, uInt(4 + data.size()));
    const uint8_t sum[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8),
                            uint8_t(crc)};
    out.insert(out.end(), sum, sum + 4);
}

// `fast` only trades compression effort for speed. The pixels written are the same either way.
void writePng(const fs::path& path, const Image& image, bool fast) {
    // CMYK is refused before anything is opened, so no empty file is left behind.
    if (image.space == ColourSpace::Cmyk)
        cannotWrite(path, "PNG holds no CMYK; write a .tif or .pam");
    png_image png;
    // png_image must start zeroed apart from the fields set below. The simplified API reads its
    // opaque pointer and flags from it.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.space == ColourSpace::Rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    if (fast) png.flags = PNG_IMAGE_FLAG_FAST;
    const std::vector<uint8_t>& profile = image.declared.iccProfile;
    // Without a profile, libpng's simplified writer writes the whole file directly.
    if (profile.empty()) {
        if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
            cannotWrite(path, png.message);
        return;
    }
    // With a profile: the file made in memory (saying its colours are not
    // sRGB), and an iCCP chunk put in after the header.
    png.flags |= PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB;
    png_alloc_size_t size = 0;
    // The first call only measures the file. The second fills a buffer of that size and may report
    // a smaller final size.
    if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr))
        cannotWrite(path, png.message);
    std::vector<uint8_t> file(size);
    if (!png_image_write_to_memory(&png, file.data(), &size, 0, image.pixels.data(), 0, nullptr))
        cannotWrite(path, png.message);
    file.resize(size);
    // compressBound gives the largest size zlib can produce for the profile. compress then shrinks
    // `packed` to the actual length.
    uLongf packed = compressBound(uLong(profile.size()));
    // The chunk opens with the profile name "ICC profile", its terminating NUL, and compression
    // method 0 (zlib).
    std::vector<uint8_t> chunk{'I', 'C', 'C', ' ', 'p', 'r', 'o',
                               'f', 'i', 'l', 'e', 0,   0};  // name, zlib method
    const size_t header = chunk.size();
    chunk.resize(header + packed);
    if (compress(chunk.data() + header, &packed, profile.data(), uLong(profile.size())) != Z_OK)
        cannotWrite(path, "cannot compress the ICC profile");
    chunk.resize(header + packed);
    // 8 signature bytes plus the IHDR chunk: a 4-byte length, 4-byte type, 13 data bytes and a
    // 4-byte CRC, 33 bytes in all. The iCCP chunk goes right after them, before any image data.
    constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR
    std::vector<uint8_t> out(file.begin(), file.begin() + kAfterHeader);
    appendPngChunk(out, "iCCP", chunk);
    // Everything after IHDR is copied unchanged, so the result is a single valid PNG with one
    // extra chunk.
    out.insert(out.end(), file.begin() + kAfterHeader, file.end());
    // Truncates any existing file. A stream failure at open or write shows up in the single check
    // after writing.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!f) cannotWrite(path, "write failed");
}

// ---- JPEG -----------------------------------------------------------------

struct JpegError {
    // Must remain the first member: the callbacks recover the JpegError by casting libjpeg's
    // error-manager pointer.
    jpeg_error_mgr mgr;
    // The setjmp target for both the error exit and the end-of-file warning.
    std::jmp_buf jump;
    // JMSG_LENGTH_MAX is libjpeg's limit for a formatted message, so format_message cannot overrun
    // it.
    char message[JMSG_LENGTH_MAX];
    std::vector<std::string>* warnings;  // reading; none when writing
};

// libjpeg's error_exit must not return, so after formatting the message it jumps back to the
// setjmp in decodeJpeg or encodeJpeg.
void jpegFail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg's warnings (level -1; higher levels are traces) are damage it
// decoded past: "Corrupt JPEG data: ..." where a stretch of the entropy data
// is wrong. One is not: at the end of the file it warns, makes up an end
// and paints the rest of the picture grey, so that is a failure.
void jpegWarning(j_common_ptr info, int level) {
    // Non-negative levels are trace output and are ignored here.
    if (level >= 0) return;
    auto* err = reinterpret_cast<JpegError*>(info->err);
    // Premature end of data is promoted to a failure. Decoding on would paint the missing rows in
    // grey.
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        std::snprintf(err->message, sizeof err->message, "%s", kTruncated);
        std::longjmp(err->jump, 1);
    }
    // A local buffer, so a warning never overwrites the message an error may later leave in
    // err->message.
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    noteWarning(*err->warnings, text);
}

// An ICC profile travels in APP2 markers of at most 64 KB, each opening with
// this signature, its sequence number (from 1) and the number of markers.
constexpr char kIccSignature[] = "ICC_PROFILE";  // with its NUL, 12 bytes
// 12 bytes of signature including its NUL, then one byte of sequence number and one byte of marker
// count.
constexpr size_t kIccHeader = 14;
// A marker carries at most 65535 bytes, 2 of which are its length field, leaving 65533 for data.
// That leaves 65519 profile bytes per marker after the 14-byte header.
constexpr size_t kIccChunk = 65533 - kIccHeader;

// Joins the profile's markers in their order; an empty profile when there
// are none, and false with `message` set when they do not fit together.
bool joinIccMarkers(jpeg_saved_marker_ptr marker, std::vector<uint8_t>& profile, char* message,
                    size_t size) {
    // One slot per declared marker. An empty slot means that marker has not been seen, which is
    // how gaps and repeats are found.
    std::vector<std::vector<uint8_t>> chunks;
    // Markers come in file order but may carry any sequence number. Each slot is filled by number,
    // not by arrival.
    for (; marker; marker = marker->next) {
        // Markers that are not APP2, are shorter than the header, or lack the signature belong to
        // something else and are skipped.
        if (marker->marker != JPEG_APP0 + 2 || marker->data_length < kIccHeader ||
            std::memcmp(marker->data, kIccSignature, sizeof kIccSignature) != 0)
            continue;
        const unsigned sequence = marker->data[12], count = marker->data[13];
        // The first ICC marker fixes the count. Every later one must declare the same count.
        if (chunks.empty()) chunks.resize(count);
        // A zero count, a different count, a number outside 1..count, or a slot filled twice all
        // fail. Example: two markers both labelled "1 of 2" fail on the second.
        if (count == 0 || count != chunks.size() || sequence < 1 || sequence > count ||
            !chunks[sequence - 1].empty()) {
            std::snprintf(message, size, "its ICC profile markers are damaged (marker %u of %u)",
                          sequence, count);
            return false;
        }
        chunks[sequence - 1].assign(marker->data + kIccHeader, marker->data + marker->data_length);
    }
    // Every slot must be filled. With three markers declared and only 1 and 3 present, this
    // reports marker 2 as missing.
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].empty()) {
            std::snprintf(message, size,
                          "its ICC profile is incomplete (marker %zu of %zu is missing)", i + 1,
                          chunks.size());
            return false;
        }
        // Chunks are joined by sequence number, so the profile comes out whole even when the
        // markers were stored out of order.
        profile.insert(profile.end(), chunks[i].begin(), chunks[i].end());
    }
    return true;
}

// Decodes into `out`; returns false with `err->message` set. Kept free of
// objects with destructors between setjmp and longjmp.
bool decodeJpeg(FILE* file, Image* out, JpegError* err) {
    // Lives on this frame and is cleaned up explicitly on both exit paths. No destructor is needed
    // when longjmp leaves.
    jpeg_decompress_struct info;
    // jpeg_std_error fills in the default handlers. The next two lines replace error_exit and
    // emit_message with this file's versions.
    info.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpegFail;
    err->mgr.emit_message = jpegWarning;
    // Must be set before any decoding, since jpegWarning dereferences it.
    err->warnings = &out->warnings;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // Markers are kept only if asked for before the header is read: APP14 for the Adobe flag, APP2
    // for the ICC profile, APP1 for EXIF. Each is kept whole, up to 65535 bytes.
    jpeg_save_markers(&info, JPEG_APP0 + 14, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    // TRUE makes a file with no image an error, not a tables-only header.
    jpeg_read_header(&info, TRUE);
    // The camera's EXIF block: an APP1 marker opening with "Exif\0\0".
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            // Only the first EXIF block is used.
            out->orientation = exifOrientation(m->data, m->data_length);
            break;
        }
    // A broken ICC profile fails the whole image, the same rule as for PNG.
    if (!joinIccMarkers(info.marker_list, out->declared.iccProfile, err->message,
                        sizeof err->message)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Same limits as checkSize, applied before jpeg_start_decompress and before the pixel buffer
    // is sized.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > 1000000 ||
        info.image_height > 1000000 ||
        uint64_t(info.image_width) * info.image_height > kMaxImagePixels) {
        std::snprintf(err->message, sizeof err->message,
                      "%u x %u pixels is not a page image this can print",
                      unsigned(info.image_width), unsigned(info.image_height));
        jpeg_destroy_decompress(&info);
        return false;
    }
    // YCCK is decoded to CMYK by libjpeg once out_color_space is CMYK. Every other space is
    // converted to RGB.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // The output space fixes output_components at 1, 3 or 4, matching channelCount for the space
    // stored below.
    info.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    out->format = "JPEG";
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->space = cmyk ? ColourSpace::Cmyk : grey ? ColourSpace::Grey : ColourSpace::Rgb;
    const size_t row = size_t(info.output_width) * info.output_components;
    out->pixels.assign(row * info.output_height, 0);
    // One scanline per call, written straight into place. The loop ends once libjpeg has produced
    // every row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {out->pixels.data() + row * info.output_scanline};
        jpeg_read_scanlines(&info, rows, 1);
    }
    // CMYK files made by the common desktop tools store the inks inverted
    // and say so with an APP14 marker; ours then reads as ink amounts.
    if (cmyk && info.saw_Adobe_marker)
        for (uint8_t& v : out->pixels) v = static_cast<uint8_t>(255 - v);
    // Finishing reads the end of the stream. Damage found there still reaches jpegWarning or
    // jpegFail.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// As in readPng, Image and JpegError are heap objects held outside the setjmp frame.
Image readJpeg(const fs::path& path) {
    File file = openRead(path);
    auto image = std::make_unique<Image>();
    auto err = std::make_unique<JpegError>();
    if (!decodeJpeg(file.get(), image.get(), err.get())) badImage(path, err->message);
    return std::move(*image);
}

// `line` must hold one row of samples and one full ICC marker. writeJpeg sizes it for both.
bool encodeJpeg(FILE* file, const Image* image, JpegError* err, uint8_t* line) {
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpegFail;
    // Any libjpeg error during writing returns false with err->message set. The caller reports it
    // against the path.
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image->width);
    info.image_height = static_cast<JDIMENSION>(image->height);
    info.input_components = image->channels();
    info.in_color_space = image->space == ColourSpace::Grey  ? JCS_GRAYSCALE
                          : image->space == ColourSpace::Rgb ? JCS_RGB
                                                             : JCS_CMYK;
    // Defaults are set from the input colour space, so they must follow in_color_space. Quality 95
    // is then applied on top of them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Markers must be written after jpeg_start_compress and before the first scanline. That is why
    // the profile is written here.
    jpeg_start_compress(&info, TRUE);
    const std::vector<uint8_t>& profile = image->declared.iccProfile;
    // Rounds up: a profile of 200000 bytes needs 4 markers, since three carry only 196557 bytes.
    const size_t chunks = (profile.size() + kIccChunk - 1) / kIccChunk;
    // writeJpeg refuses more than 255 markers earlier, so this loop writes every marker.
    for (size_t i = 0; i < chunks && chunks < 256; ++i) {
        // Every marker is full except the last, which carries what remains.
        const size_t at = i * kIccChunk, n = std::min(kIccChunk, profile.size() - at);
        std::memcpy(line, kIccSignature, sizeof kIccSignature);
        // Sequence numbers count from 1, and each marker repeats the total.
        line[12] = uint8_t(i + 1), line[13] = uint8_t(chunks);
        std::memcpy(line + kIccHeader, profile.data() + at, n);
        jpeg_write_marker(&info, JPEG_APP0 + 2, line, unsigned(kIccHeader + n));
    }
    const size_t row = size_t(image->width) * size_t(image->channels());
    while (info.next_scanline < info.image_height) {
        const uint8_t* from = image->pixels.data() + row * info.next_scanline;
        // CMYK goes out inverted with the APP14 marker, as readers expect.
        for (size_t i = 0; i < row; ++i)
            line[i] =
                image->space == ColourSpace::Cmyk ? static_cast<uint8_t>(255 - from[i]) : from[i];
        JSAMPROW rows[1] = {line};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The file is opened before anything else, so the fopen error is the first one reported.
void writeJpeg(const fs::path& path, const Image& image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) cannotWrite(path, std::strerror(errno));
    File file(f, &std::fclose);
    auto err = std::make_unique<JpegError>();
    // One line of samples, or one marker of the ICC profile.
    std::vector<uint8_t> line(
        std::max(size_t(image.width) * size_t(image.channels()), size_t(65535)));
    // At most 255 markers, since the marker count is a single byte.
    if (image.declared.iccProfile.size() > 255 * kIccChunk)
        cannotWrite(path, "the ICC profile is too large for a JPEG file");
    if (!encodeJpeg(f, &image, err.get(), line.data())) cannotWrite(path, err->message);
}

// ---- TIFF -----------------------------------------------------------------

// libtiff's words are kept per thread, so pages read at once on several
// threads keep their own: the error that stopped a read, and the warnings
// of the file being read.
std::string& tiffMessage() {
    // One string per thread, so concurrent reads never see each other's errors.
    thread_local std::string message;
    return message;
}
std::vector<std::string>& tiffWarnings() {
    // Collected by tiffFileWarning while a file is open, then copied into the Image when a page
    // has been read.
    thread_local std::vector<std::string> warnings;
    return warnings;
}

// Formats libtiff's message and prefixes it with its module name when there is one.
std::string tiffWords(const char* module, const char* fmt, va_list args) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    return (module ? std::string(module) + ": " : std::string()) + buf;
}

void tiffError(const char* module, const char* fmt, va_list args) {
    // The process-wide handler keeps only the latest error. Callers clear it before each file so
    // no stale error is reported.
    tiffMessage() = tiffWords(module, fmt, args);
}

// Process-wide warnings are dropped. Warnings for files opened for reading come through
// tiffFileWarning.
void tiffWarning(const char*, const char*, va_list) {}

// The handlers of a file opened for reading, its own, so that no other
// code setting libtiff's process-wide ones (the plane files do) takes its
// words. A field libtiff does not know is a private tag of the program that
// wrote the file, common and harmless; its other warnings are damage it set
// aside (a field of the wrong type or size, a count that does not add up).
int tiffFileError(TIFF*, void*, const char* module, const char* fmt, va_list args) {
    // Returning 1 tells libtiff the per-file handler has dealt with the message, so the
    // process-wide one is skipped.
    tiffError(module, fmt, args);
    return 1;
}
int tiffFileWarning(TIFF*, void*, const char* module, const char* fmt, va_list args) {
    const std::string words = tiffWords(module, fmt, args);
    // Unknown-tag notices are dropped. Everything else is kept, up to noteWarning's limit.
    if (words.find("Unknown field with tag") == std::string::npos)
        noteWarning(tiffWarnings(), words);
    return 1;
}

// Lets unique_ptr close the TIFF on every exit path, the throwing ones included.
struct TiffCloser {
    // On a file opened for writing, TIFFClose also writes out what is still pending.
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// Set once, before any page is read: threads reading pages at once would
// otherwise all write libtiff's handlers.
void quietTiff() {
    // A function-local static is initialised once even when threads arrive together. The handlers
    // are therefore installed exactly once.
    static const bool quiet = [] {
        TIFFSetErrorHandler(tiffError);
        TIFFSetWarningHandler(tiffWarning);
        return true;
    }();
    (void)quiet;
}

// Separated (CMYK) samples, 8 or 16 bits, strips or tiles, one plane or
// one plane per ink.
void readTiffCmyk(const fs::path& path, TIFF* tif, Image& image, uint16_t spp, uint16_t bps) {
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Only 8 or 16 bits reach this point, so this is 1 or 2 bytes per sample.
    const int bytes = bps / 8;
    const size_t w = size_t(image.width), h = size_t(image.height);
    // Writes one ink value into the 4-channel buffer readTiff sized for width by height.
    auto put = [&](size_t x, size_t y, int ch, const uint8_t* sample) {
        // 16-bit samples in the machine's order after libtiff's swab: take the high byte.
        uint8_t v = *sample;
        if (bytes == 2) {
            uint16_t wide;
            std::memcpy(&wide, sample, 2);
            // libtiff has already put the sample into native byte order. The high byte is the
            // 8-bit value: 0xABCD gives 0xAB.
            v = static_cast<uint8_t>(wide >> 8);
        }
        image.pixels[(y * w + x) * 4 + size_t(ch)] = v;
    };
    if (TIFFIsTiled(tif)) {
        // Tiles are read only with interleaved samples.
        if (planar != PLANARCONFIG_CONTIG)
            badImage(path, "tiled CMYK TIFF with separate planes is not supported");
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // A zero tile size would stop the loops from advancing, so it is refused.
        if (tw == 0 || th == 0) badImage(path, "tile size 0");
        // One buffer serves every tile. Its size is libtiff's own figure for a full tile.
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
        // Tiles cover the image in steps of the tile size. The last row and column of tiles may
        // reach past the image edge.
        for (uint32_t ty = 0; ty < h; ty += th)
            for (uint32_t tx = 0; tx < w; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) badImage(path, tiffMessage());
                // Tile samples beyond the image edge are skipped. Rows within a tile are still tw
                // pixels apart. Example: tile 16 wide on an image 20 wide, second tile, x = 19
                // reads column 3.
                for (uint32_t y = ty; y < std::min<size_t>(ty + th, h); ++y)
                    for (uint32_t x = tx; x < std::min<size_t>(tx + tw, w); ++x)
                        for (int ch = 0; ch < 4; ++ch)
                            put(x, y, ch,
                                &tile[((size_t(y - ty) * tw + (x - tx)) * spp + size_t(ch)) *
                                      bytes]);
            }
        return;
    }
    // A scanline holds one row of every sample when interleaved, or one ink when planes are
    // separate.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    // With separate planes, all rows of one ink are read before the next ink. Only the first four
    // planes are read.
    const int planes = planar == PLANARCONFIG_CONTIG ? 1 : 4;
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < h; ++y) {
            // libtiff reads scanlines in order within each plane. The loops visit y in increasing
            // order for every plane.
            if (TIFFReadScanline(tif, line.data(), y, static_cast<uint16_t>(plane)) < 0)
                badImage(path, "line " + std::to_string(y) + ": " + tiffMessage());
            for (size_t x = 0; x < w; ++x) {
                // Interleaved lines supply all four inks per pixel. Separate planes supply one
                // ink, at x * bytes.
                if (planes == 1)
                    for (int ch = 0; ch < 4; ++ch)
                        put(x, y, ch, &line[(x * spp + size_t(ch)) * bytes]);
                else
                    put(x, y, plane, &line[x * bytes]);
            }
        }
}

Tiff openTiff(const fs::path& path) {
    // The process-wide handlers must be installed before any open. The per-thread state is then
    // reset so no words from a previous file remain.
    quietTiff();
    tiffMessage().clear();
    tiffWarnings().clear();
    // The options object is freed when this function returns, once TIFFOpenExt has used it.
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         &TIFFOpenOptionsFree);
    // The per-file handlers route this file's errors and warnings to this thread's state.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiffFileError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiffFileWarning, nullptr);
    Tiff tif(TIFFOpenExt(path.c_str(), "r", options.get()));
    // libtiff's message is used when it gave one. A file it opens without complaint but cannot
    // parse gets a plain description.
    if (!tif) badImage(path, tiffMessage().empty() ? "not a TIFF file" : tiffMessage());
    return tif;
}

// The directories of a TIFF that are pages: all but the reduced-resolution
// copies (thumbnails, previews) some writers put beside them.
std::vector<tdir_t> tiffPages(const fs::path& path, TIFF* tif) {
    // Indices of the directories that are pages, in file order. A page number is an index into
    // this list.
    std::vector<tdir_t> pages;
    tdir_t dir = 0;
    do {
        uint32_t kind = 0;
        // A directory with no subfile type counts as a page. Only those marked reduced-resolution
        // are left out.
        if (!TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &kind) || !(kind & FILETYPE_REDUCEDIMAGE))
            pages.push_back(dir);
        ++dir;
    } while (TIFFReadDirectory(tif) && dir < 65535);
    // A file made only of thumbnails has nothing to print.
    if (pages.empty()) badImage(path, "it holds only reduced-resolution images, no page");
    return pages;
}

// Reads every directory but no pixels.
int tiffPageCount(const fs::path& path) {
    Tiff tif = openTiff(path);
    return int(tiffPages(path, tif.get()).size());
}

// `page` counts pages from 0, skipping reduced images. Messages number pages from 1.
Image readTiff(const fs::path& path, int page) {
    Tiff tif = openTiff(path);
    const std::vector<tdir_t> pages = tiffPages(path, tif.get());
    if (page < 0 || size_t(page) >= pages.size())
        badImage(path, "it has " + std::to_string(pages.size()) + " page" +
                           (pages.size() == 1 ? "" : "s") + ", no page " +
                           std::to_string(page + 1));
    // Moves to the page's directory number in the file, which can differ from its page index.
    if (!TIFFSetDirectory(tif.get(), pages[size_t(page)]))
        badImage(path, "page " + std::to_string(page + 1) + ": " +
                           (tiffMessage().empty() ? "cannot be read" : tiffMessage()));
    uint32_t width = 0, height = 0;
    // Defaults in case the file omits a field. TIFFGetFieldDefaulted also supplies the standard's
    // own defaults.
    uint16_t spp = 1, bps = 1, photometric = PHOTOMETRIC_MINISBLACK, inkset = INKSET_CMYK;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inkset);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    // The size is checked before either the CMYK or the RGBA buffer is allocated.
    checkSize(path, width, height);
    Image image;
    image.format = "TIFF";
    // Only values 1 to 8 are orientations. Any other value becomes 0.
    image.orientation = orientation >= 1 && orientation <= 8 ? orientation : 0;
    uint32_t profileLength = 0;
    void* profile = nullptr;
    // The profile bytes belong to libtiff and are copied while the TIFF is open.
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile)
        image.declared.iccProfile.assign(static_cast<uint8_t*>(profile),
                                         static_cast<uint8_t*>(profile) + profileLength);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    if (photometric == PHOTOMETRIC_SEPARATED) {
        // Only the CMYK ink set with at least four samples is accepted. Other ink sets and short
        // separations are refused.
        if (inkset != INKSET_CMYK || spp < 4) badImage(path, "only CMYK separations are supported");
        if (bps != 8 && bps != 16)
            badImage(path, std::to_string(bps) + "-bit CMYK is not supported");
        image.space = ColourSpace::Cmyk;
        image.pixels.assign(size_t(width) * height * 4, 0);
        readTiffCmyk(path, tif.get(), image, spp, bps);
        // Copied only after the pixels, so the warnings raised while reading them are included.
        image.warnings = tiffWarnings();
        return image;
    }
    // Everything else through libtiff's RGBA reader, which knows every
    // photometric interpretation, depth and layout (alpha premultiplied).
    // It stops at the first strip or tile it cannot read (left to go on, it
    // would leave the rest of the picture blank and say it succeeded).
    // Asked for the file's own orientation it leaves the rows as stored
    // (it would only flip, never turn, the orientations that turn), so
    // every orientation is then applied in one place, as for CMYK.
    std::vector<uint32_t> rgba(size_t(width) * height);
    // 0 means no orientation was read, which is passed to libtiff as top-left.
    const int asStored = image.orientation ? image.orientation : ORIENTATION_TOPLEFT;
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, rgba.data(), asStored, 1))
        badImage(path, tiffMessage().empty() ? "cannot decode" : tiffMessage());
    // One colour sample plus possibly alpha: spp 2 counts as 1, and spp 4 as 3. Only minis-black
    // or minis-white with one colour sample is grey.
    const bool grey =
        spp - (spp == 2 || spp == 4 ? 1 : 0) == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    image.space = grey ? ColourSpace::Grey : ColourSpace::Rgb;
    const int c = image.channels();
    image.pixels.resize(rgba.size() * size_t(c));
    // libtiff packs each pixel as RGBA into a uint32 and premultiplies the colour by alpha.
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = rgba[i];
        const unsigned a = TIFFGetA(p), white = 255 - a;
        // Premultiplied colour plus the uncovered share of white composes over paper. Red 60 at
        // alpha 128 gives 60 + 127 = 187. The sum is capped at 255.
        const unsigned rgb[3] = {TIFFGetR(p) + white, TIFFGetG(p) + white, TIFFGetB(p) + white};
        // A grey image takes only the first component, which libtiff fills with the grey value.
        for (int ch = 0; ch < c; ++ch)
            image.pixels[i * size_t(c) + size_t(ch)] =
                static_cast<uint8_t>(std::min(255u, rgb[ch]));
    }
    image.warnings = tiffWarnings();
    return image;
}

void writeTiff(const fs::path& path, const Image& image) {
    quietTiff();
    tiffMessage().clear();
    // Uses the process-wide handlers, since TIFFOpen takes no per-file ones. The error lands in
    // this thread's tiffMessage.
    Tiff tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) cannotWrite(path, tiffMessage());
    const int c = image.channels();
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(c));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    // Interleaved 8-bit samples in deflate-compressed strips of 16 rows each.
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(16));
    if (image.space == ColourSpace::Cmyk) {
        // CMYK is stored as separated with the CMYK ink set, the form readTiff accepts.
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tif.get(), TIFFTAG_INKSET, INKSET_CMYK);
    } else {
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC,
                     image.space == ColourSpace::Rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    }
    if (!image.declared.iccProfile.empty())
        TIFFSetField(tif.get(), TIFFTAG_ICCPROFILE,
                     static_cast<uint32_t>(image.declared.iccProfile.size()),
                     image.declared.iccProfile.data());
    const size_t row = size_t(image.width) * size_t(c);
    // Rows are written in order. Each failure reports libtiff's latest error for this thread.
    for (int y = 0; y < image.height; ++y)
        if (TIFFWriteScanline(tif.get(),
                              const_cast<uint8_t*>(image.pixels.data()) + row * size_t(y),
                              static_cast<uint32_t>(y), 0) < 0)
            cannotWrite(path, tiffMessage());
}

// ---- WebP -----------------------------------------------------------------

struct DemuxCloser {
    // Frees the demuxer when the unique_ptr is destroyed.
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// A still WebP, lossy or lossless, with its ICC profile and EXIF chunks.
Image readWebp(const fs::path& path, const std::string& data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    WebPBitstreamFeatures features;
    // Reads only the header. A short header is reported as truncation, and any other problem as
    // damage.
    const VP8StatusCode status = WebPGetFeatures(bytes, data.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA)
        badImage(path, "the file ends before the image does (truncated)");
    if (status != VP8_STATUS_OK) badImage(path, "not a WebP image this can read (damaged header)");
    // Animated files are refused before any allocation.
    if (features.has_animation)
        badImage(path, "an animated WebP; only still images can be printed");
    // The header's size is checked before the RGBA buffer is allocated.
    checkSize(path, uint64_t(features.width), uint64_t(features.height));
    Image image;
    image.format = "WebP";
    const WebPData whole{bytes, data.size()};
    // The demuxer only supplies the metadata chunks. If it cannot parse the file, the image is
    // still decoded without profile or orientation.
    std::unique_ptr<WebPDemuxer, DemuxCloser> demux(WebPDemux(&whole));
    if (demux) {
        WebPChunkIterator chunk;
        // Chunk index 1 means the first chunk of that name.
        if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
            image.declared.iccProfile.assign(chunk.chunk.bytes,
                                             chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
            image.orientation = exifOrientation(chunk.chunk.bytes, chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    image.width = features.width;
    image.height = features.height;
    image.space = ColourSpace::Rgb;
    const size_t n = size_t(features.width) * size_t(features.height);
    std::vector<uint8_t> rgba(n * 4);
    // Decodes straight into the buffer with stride width * 4. Lossy, lossless and alpha forms all
    // come out as RGBA.
    if (!WebPDecodeRGBAInto(bytes, data.size(), rgba.data(), rgba.size(), features.width * 4))
        badImage(path, "the WebP image data is damaged or truncated");
    image.pixels.resize(n * 3);
    // Alpha is composed over white, so the image stays RGB.
    for (size_t i = 0; i < n; ++i)
        for (size_t ch = 0; ch < 3; ++ch)
            image.pixels[i * 3 + ch] = overWhite(rgba[i * 4 + ch], rgba[i * 4 + 3], 255);
    return image;
}

// Lossless, so a picture written and read back is the same picture.
void writeWebp(const fs::path& path, const Image& image) {
    // CMYK is refused here, as it is for PNG.
    if (image.space == ColourSpace::Cmyk)
        cannotWrite(path, "WebP holds no CMYK; write a .tif or .pam");
    std::vector<uint8_t> rgb;
    const uint8_t* pixels = image.pixels.data();
    if (image.space == ColourSpace::Grey) {
        // Grey is expanded to equal RGB triples, since the encoder takes only RGB.
        for (uint8_t v : image.pixels) rgb.insert(rgb.end(), {v, v, v});
        pixels = rgb.data();
    }
    uint8_t* out = nullptr;
    const size_t size =
        WebPEncodeLosslessRGB(pixels, image.width, image.height, image.width * 3, &out);
    if (size == 0) cannotWrite(path, "the WebP encoder refused the image");
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out), std::streamsize(size));
    // The encoder's buffer is freed with WebPFree whatever the write's outcome.
    WebPFree(out);
    if (!f) cannotWrite(path, "write failed");
}

// ---- PNM ------------------------------------------------------------------

class PnmReader {
public:
    // The reader holds the whole file as a string. pos_ walks it through the header and then marks
    // where the raster starts.
    PnmReader(const fs::path& path, std::string data) : path_(path), data_(std::move(data)) {}

    Image read() {
        // P1 to P6 are the classic formats and P7 is PAM. Anything else, or fewer than two bytes,
        // fails.
        if (data_.size() < 2 || data_[0] != 'P' || data_[1] < '1' || data_[1] > '7')
            badImage(path_, "not a PNM file");
        const char kind = data_[1];
        pos_ = 2;
        return kind == '7' ? readPam() : readClassic(kind);
    }

private:
    Image readClassic(char kind) {
        // Bitmaps have no maximum value in their header. Their samples are single bits.
        const bool bits = kind == '1' || kind == '4';
        const uint64_t width = number(), height = number();
        const uint64_t max = bits ? 1 : number();
        // Limits the maximum to 16 bits, which binarySample reads as two bytes.
        if (max == 0 || max > 65535)
            badImage(path_, "maximum value " + std::to_string(max) + " is out of range");
        checkSize(path_, width, height);
        const bool colour = kind == '3' || kind == '6';
        Image image = start(width, height, colour ? ColourSpace::Rgb : ColourSpace::Grey);
        const int c = colour ? 3 : 1;
        const bool ascii = kind <= '3';
        // Binary formats have exactly one whitespace byte between the header and the raster.
        // number leaves pos_ on it.
        if (!ascii) ++pos_;  // the single white-space character before the raster
        if (bits) {
            // Each bitmap row is padded to a whole byte: 10 pixels take 2 bytes.
            const size_t row = (width + 7) / 8;
            for (uint64_t y = 0; y < height; ++y)
                for (uint64_t x = 0; x < width; ++x) {
                    unsigned v;
                    if (ascii) {
                        // Plain bitmaps may run their digits together, so one character is read
                        // per pixel after skipping space.
                        skipSpace();
                        if (pos_ >= data_.size()) truncated();
                        v = data_[pos_++] == '1';
                    } else {
                        const size_t at = pos_ + y * row + x / 8;
                        if (at >= data_.size()) truncated();
                        // The most significant bit comes first: x = 9 is bit 6 of the row's second
                        // byte.
                        v = (static_cast<uint8_t>(data_[at]) >> (7 - x % 8)) & 1;
                    }
                    image.pixels[y * width + x] = v ? 0 : 255;  // 1 is black
                }
            return image;
        }
        const size_t samples = size_t(width) * height * size_t(c);
        // Samples are read in file order: row by row, with channels interleaved.
        for (size_t i = 0; i < samples; ++i)
            image.pixels[i] = scale(ascii ? number() : binarySample(i, max), max);
        return image;
    }

    Image readPam() {
        uint64_t width = 0, height = 0, depth = 0, max = 0;
        std::string tuple;
        for (;;) {
            // Header lines are keyword first. Unknown keywords are skipped to the end of their
            // line.
            const std::string key = token();
            if (key == "ENDHDR") break;
            // The input ran out before ENDHDR.
            if (key.empty()) truncated();
            if (key == "WIDTH")
                width = number();
            else if (key == "HEIGHT")
                height = number();
            else if (key == "DEPTH")
                depth = number();
            else if (key == "MAXVAL")
                max = number();
            else if (key == "TUPLTYPE")
                tuple = token();
            else
                skipLine();
        }
        // Skips the newline after ENDHDR, so pos_ is the raster's first byte.
        ++pos_;
        if (max == 0 || max > 65535)
            badImage(path_, "maximum value " + std::to_string(max) + " is out of range");
        checkSize(path_, width, height);
        struct Kind {
            const char* name;
            ColourSpace space;
            uint64_t depth;
            bool alpha;
        };
        // A tuple type is accepted only with its matching depth. RGB with depth 4, for instance,
        // is refused.
        constexpr Kind kinds[] = {{"BLACKANDWHITE", ColourSpace::Grey, 1, false},
                                  {"GRAYSCALE", ColourSpace::Grey, 1, false},
                                  {"GRAYSCALE_ALPHA", ColourSpace::Grey, 2, true},
                                  {"RGB", ColourSpace::Rgb, 3, false},
                                  {"RGB_ALPHA", ColourSpace::Rgb, 4, true},
                                  {"CMYK", ColourSpace::Cmyk, 4, false}};
        const Kind* kind = nullptr;
        for (const Kind& k : kinds)
            if (tuple == k.name && depth == k.depth) kind = &k;
        if (!kind)
            badImage(path_, "PAM tuple type '" + tuple + "' of depth " + std::to_string(depth) +
                                " is not supported");
        Image image = start(width, height, kind->space);
        const int c = image.channels();
        // Samples are indexed by pixel times depth. Alpha, when present, is the last sample of
        // each pixel.
        for (size_t p = 0; p < size_t(width) * height; ++p) {
            // Without alpha, alpha is set to max, though then only scale is used.
            unsigned alpha =
                kind->alpha ? unsigned(binarySample(p * depth + depth - 1, max)) : unsigned(max);
            for (int ch = 0; ch < c; ++ch) {
                const unsigned v = unsigned(binarySample(p * depth + size_t(ch), max));
                // Alpha is composed over white at the file's own maximum.
                image.pixels[p * size_t(c) + size_t(ch)] =
                    kind->alpha ? overWhite(v, alpha, unsigned(max)) : scale(v, max);
            }
        }
        return image;
    }

    Image start(uint64_t width, uint64_t height, ColourSpace space) {
        Image image;
        image.format = "PNM";
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.space = space;
        // The buffer is zeroed and sized for the space's channels, so every reader above can index
        // it directly.
        image.pixels.assign(size_t(width) * height * size_t(image.channels()), 0);
        return image;
    }

    static uint8_t scale(uint64_t v, uint64_t max) {
        // Rounds to the nearest level. With max 1023, 512 becomes (130560 + 511) / 1023 = 128.
        // Values above max are capped first.
        return static_cast<uint8_t>((std::min(v, max) * 255 + max / 2) / max);
    }

    uint64_t binarySample(size_t index, uint64_t max) {
        // Samples are one byte up to a maximum of 255 and two bytes big-endian above it.
        const size_t bytes = max > 255 ? 2 : 1;
        const size_t at = pos_ + index * bytes;
        // Every raster read is bounds-checked. A short file fails as truncated and is never read
        // past.
        if (at + bytes > data_.size()) truncated();
        const auto b = [&](size_t i) { return static_cast<uint8_t>(data_[at + i]); };
        return bytes == 2 ? (uint64_t(b(0)) << 8) | b(1) : b(0);
    }

    void skipSpace() {
        while (pos_ < data_.size()) {
            const char ch = data_[pos_];
            // A '#' starts a comment that runs to the end of the line. Comments may sit wherever
            // whitespace can.
            if (ch == '#')
                skipLine();
            else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' ||
                     ch == '\v')
                ++pos_;
            else
                break;
        }
    }
    void skipLine() {
        while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
    }
    // Returns an empty string at end of data, which callers treat as truncation.
    std::string token() {
        skipSpace();
        const size_t start = pos_;
        while (pos_ < data_.size() && !std::isspace(static_cast<unsigned char>(data_[pos_])))
            ++pos_;
        return data_.substr(start, pos_ - start);
    }
    uint64_t number() {
        const std::string t = token();
        // An empty token means the header ran out.
        if (t.empty()) truncated();
        uint64_t v = 0;
        for (char ch : t) {
            if (ch < '0' || ch > '9') badImage(path_, "'" + t + "' is not a number");
            v = v * 10 + uint64_t(ch - '0');
            // The cap keeps the value far below 64-bit overflow. A size within it but over a
            // million is refused later by checkSize.
            if (v > 100000000) badImage(path_, "number " + t + " is out of range");
        }
        return v;
    }
    [[noreturn]] void truncated() {
        badImage(path_, "the file ends before the image does (truncated)");
    }

    fs::path path_;
    std::string data_;
    size_t pos_ = 0;
};

// Reads the whole file into memory, as PNM and WebP decode from a buffer.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) badImage(path, std::strerror(errno));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Always 8 bits, maximum 255, written straight from pixels.
void writePnm(const fs::path& path, const Image& image, bool pam) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) cannotWrite(path, std::strerror(errno));
    if (pam) {
        const char* tuple = image.space == ColourSpace::Grey  ? "GRAYSCALE"
                            : image.space == ColourSpace::Rgb ? "RGB"
                                                              : "CMYK";
        // PAM names its tuple type, so it is the only form here that can hold CMYK.
        out << "P7\nWIDTH " << image.width << "\nHEIGHT " << image.height << "\nDEPTH "
            << image.channels() << "\nMAXVAL 255\nTUPLTYPE " << tuple << "\nENDHDR\n";
    } else {
        if (image.space == ColourSpace::Cmyk) cannotWrite(path, "PNM holds no CMYK; write a .pam");
        // P6 for RGB and P5 for grey, with the header ending in one newline before the raster.
        out << (image.space == ColourSpace::Rgb ? "P6" : "P5") << "\n"
            << image.width << " " << image.height << "\n255\n";
    }
    out.write(reinterpret_cast<const char*>(image.pixels.data()),
              static_cast<std::streamsize>(image.pixels.size()));
    if (!out) cannotWrite(path, "write failed");
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// 1 for grey, 3 for RGB and 4 for CMYK. Alpha never survives a reader, so it is never counted.
int channelCount(ColourSpace space) {
    return space == ColourSpace::Grey ? 1 : space == ColourSpace::Rgb ? 3 : 4;
}
int Image::channels() const {
    return channelCount(space);
}

// Copies rows first to first + count - 1 into a new image of the same width, space and format.
// Both must lie within image.height.
Image imageRows(const Image& image, int first, int count) {
    Image rows;
    rows.width = image.width;
    rows.height = count;
    rows.space = image.space;
    rows.format = image.format;
    // Rows are contiguous, so the band is one run of count * rowBytes bytes.
    const size_t rowBytes = size_t(image.width) * size_t(image.channels());
    const auto from = image.pixels.begin() + ptrdiff_t(size_t(first) * rowBytes);
    rows.pixels.assign(from, from + ptrdiff_t(size_t(count) * rowBytes));
    return rows;
}

const char* spaceName(ColourSpace space) {
    return space == ColourSpace::Grey ? "grey" : space == ColourSpace::Rgb ? "RGB" : "CMYK";
}

// The kind comes from the first bytes, not the extension. The checks run in a fixed order and the
// first match wins.
FileKind fileKind(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) badImage(path, "no such file");
    if (fs::is_directory(path, ec)) badImage(path, "it is a directory");
    // Zeroed, so a short file compares its missing bytes as 0 and not as leftovers.
    unsigned char head[16] = {};
    size_t got = 0;
    {
        File file = openRead(path);
        got = std::fread(head, 1, sizeof head, file.get());
    }
    // A single byte cannot be any of the formats, so fewer than two bytes fail.
    if (got < 2) badImage(path, "the file is empty or too short to be an image");
    if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') return FileKind::Png;
    if (head[0] == 0xFF && head[1] == 0xD8) return FileKind::Jpeg;
    // TIFF's byte-order marks: II for little-endian, MM for big-endian.
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        return FileKind::Tiff;
    if (head[0] == 'P' && head[1] >= '1' && head[1] <= '7') return FileKind::Pnm;
    // WebP is a RIFF file whose form type at byte 8 is WEBP.
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return FileKind::Webp;
    // PDF is recognised only so that callers get a clear refusal. No reader in this file decodes
    // it.
    if (got >= 5 && std::memcmp(head, "%PDF-", 5) == 0) return FileKind::Pdf;
    badImage(path, "not a PNG, JPEG, TIFF, WebP, PNM or PDF file");
}

// TIFF files are counted page by page. Every other image format holds one page.
int imagePageCount(const fs::path& path) {
    const FileKind kind = fileKind(path);
    if (kind == FileKind::Pdf) badImage(path, "a PDF document, not an image");
    return kind == FileKind::Tiff ? tiffPageCount(path) : 1;
}

// A size estimate that never decodes pixels. It is capped at kMaxImagePixels and is 0 whenever the
// file cannot be sized.
uint64_t imagePixelsHint(const fs::path& path, int page) {
    try {
        const FileKind kind = fileKind(path);
        // For TIFF the page's directory is opened to read its width and height.
        if (kind == FileKind::Tiff) {
            Tiff tif = openTiff(path);
            const std::vector<tdir_t> pages = tiffPages(path, tif.get());
            uint32_t w = 0, h = 0;
            if (page >= 0 && size_t(page) < pages.size() &&
                TIFFSetDirectory(tif.get(), pages[size_t(page)]) &&
                TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) &&
                TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h))
                return std::min<uint64_t>(uint64_t(w) * h, kMaxImagePixels);
            return 0;
        }
        // For PNM the file size stands in for the pixel count: a binary raster takes at least one
        // byte per pixel, less only for bitmaps.
        if (kind == FileKind::Pnm)
            return std::min<uint64_t>(fs::file_size(path), kMaxImagePixels);  // stored whole
        // The sizes in the first bytes: PNG's header chunk, a JPEG's frame
        // header, WebP's canvas.
        std::string head(size_t(1) << 16, '\0');
        {
            File file = openRead(path);
            head.resize(std::fread(head.data(), 1, head.size(), file.get()));
        }
        const auto* b = reinterpret_cast<const uint8_t*>(head.data());
        const auto be16 = [&](size_t at) { return uint32_t(b[at] << 8 | b[at + 1]); };
        uint64_t pixels = 0;
        // IHDR's width sits at bytes 16 to 19 and its height at 20 to 23, both big-endian.
        if (kind == FileKind::Png && head.size() >= 24)
            pixels = uint64_t(be16(16) << 16 | be16(18)) * uint64_t(be16(20) << 16 | be16(22));
        if (kind == FileKind::Webp) {
            int w = 0, h = 0;
            if (WebPGetInfo(b, head.size(), &w, &h)) pixels = uint64_t(w) * uint64_t(h);
        }
        if (kind == FileKind::Jpeg)
            for (size_t at = 2; at + 9 <= head.size() && b[at] == 0xFF;) {
                const uint8_t marker = b[at + 1];
                // C0 to CF are the frame headers, except C4, C8 and CC. Those three carry tables
                // or are reserved.
                if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                    marker != 0xCC) {
                    // A frame header holds its length (2 bytes), precision (1), height (2) and
                    // width (2), so height is at at+5 and width at at+7.
                    pixels = uint64_t(be16(at + 5)) * be16(at + 7);
                    break;
                }
                // A marker's length counts itself but not the two marker bytes.
                at += 2 + be16(at + 2);
            }
        return std::min(pixels, kMaxImagePixels);
    } catch (const Failure&) {
        return 0;
    }
}

Image readImage(const fs::path& path, int page) {
    const FileKind kind = fileKind(path);
    // Only TIFF holds more than one page. Asking any other format for page 2 or later fails.
    if (kind != FileKind::Tiff && page != 0)
        badImage(path, "it holds one page, no page " + std::to_string(page + 1));
    Image image;
    switch (kind) {
        case FileKind::Png: image = readPng(path); break;
        case FileKind::Jpeg: image = readJpeg(path); break;
        case FileKind::Tiff: image = readTiff(path, page); break;
        // PNM returns directly and skips the orientation step below.
        case FileKind::Pnm: return PnmReader(path, slurp(path)).read();
        case FileKind::Webp: image = readWebp(path, slurp(path)); break;
        case FileKind::Pdf: badImage(path, "a PDF document, not an image");
    }
    // Orientation is applied here once, for PNG, JPEG, TIFF and WebP, so each reader returns its
    // rows as stored.
    applyOrientation(image, image.orientation);
    return image;
}

void writeImage(const fs::path& path, const Image& image, bool fast) {
    // The extension is compared in lower case, so .PNG and .Png both count as .png.
    const std::string ext = lower(path.extension().string());
    if (ext == ".png")
        writePng(path, image, fast);
    else if (ext == ".tif" || ext == ".tiff")
        writeTiff(path, image);
    else if (ext == ".jpg" || ext == ".jpeg")
        writeJpeg(path, image);
    else if (ext == ".pgm" || ext == ".ppm" || ext == ".pnm")
        writePnm(path, image, false);
    else if (ext == ".pam")
        writePnm(path, image, true);
    else if (ext == ".webp")
        writeWebp(path, image);
    else
        cannotWrite(path, "unknown image extension '" + ext +
                              "' (use .png, .tif, .jpg, .webp, .pgm, .ppm or .pam)");
}

}  // namespace inkdot::cli
