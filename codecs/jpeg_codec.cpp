// libjpeg glue: a source manager over a ByteSource, errors through longjmp,
// messages dropped, and limits on memory and on the number of progressive
// scans, which otherwise let a small file cost minutes of decoding.
//
// The function that calls setjmp keeps its mutable state behind a pointer
// set before setjmp and creates no object with a destructor after it.
#include "codecs/jpeg_codec.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <array>
#include <csetjmp>
#include <exception>
#include <memory>
#include <vector>

#include "codecs/image_limits.h"

namespace strialis::platform {
namespace {

// Real progressive files use about ten scans.
constexpr int kMaxScans = 100;
// Every 8 x 8 block of the first component costs at least one bit in the
// first scan; with subsampling that component may cover 16 x 16 pixels.
constexpr double kMinBytesPerPixel = 1.0 / (8 * 256 * 2);
// Coefficient buffers of a progressive ceiling-sized colour image.
constexpr long kMaxDecoderMemory = static_cast<long>(kMaxImagePixels * 8);

struct State {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_source_mgr src{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  ByteSource* source = nullptr;
  std::int64_t position = 0;
  bool damaged = false;
  std::array<unsigned char, 64 * 1024> buffer{};
  std::vector<unsigned char> row;
  std::vector<unsigned char> converted;
  Palette palette{};
};

State* StateOf(j_common_ptr cinfo) {
  return static_cast<State*>(cinfo->client_data);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(StateOf(cinfo)->jump, 1);
}

// Warnings are dropped, except that data ending inside a scan means the
// image is incomplete: the decode then fails instead of padding it grey.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_HIT_MARKER) StateOf(cinfo)->damaged = true;
}

void OutputMessage(j_common_ptr) {}

void Progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) ErrorExit(cinfo);
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  std::int64_t got = s->source->ReadSomeAt(s->buffer.data(), s->buffer.size(), s->position);
  if (got <= 0) {
    // The usual end-of-data answer: a fake EOI. The decoder then warns if it
    // still needed data, which EmitMessage turns into a failure.
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  } else {
    s->position += got;
  }
  cinfo->src->next_input_byte = s->buffer.data();
  cinfo->src->bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<std::size_t>(n) <= src->bytes_in_buffer) {
    src->next_input_byte += n;
    src->bytes_in_buffer -= static_cast<std::size_t>(n);
    return;
  }
  State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  s->position += n - static_cast<long>(src->bytes_in_buffer);
  src->bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

// Naive CMYK to blue, green, red. Adobe writes inverted samples.
void CmykRow(const unsigned char* in, int w, bool inverted, unsigned char* out) {
  for (int x = 0; x < w; ++x) {
    const unsigned char* p = in + 4 * x;
    int c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[3 * x] = static_cast<unsigned char>(y * k / 255);
    out[3 * x + 1] = static_cast<unsigned char>(m * k / 255);
    out[3 * x + 2] = static_cast<unsigned char>(c * k / 255);
  }
}

bool Decode(State* s, const RowSink& sink) {
  j_decompress_ptr cinfo = &s->cinfo;
  if (setjmp(s->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
  cinfo->src = &s->src;
  cinfo->progress = &s->progress;
  jpeg_read_header(cinfo, TRUE);

  PixelFormat format = PixelFormat::kRgb24;
  bool cmyk = false;
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      format = PixelFormat::kIndexed8;
      SetGreyPalette(s->palette);
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo->out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      return false;
  }
  const int out_bytes = BitsPerPixel(format) / 8;
  if (!DecodedSizeAllowed(cinfo->image_width, cinfo->image_height, out_bytes, s->source->Size(),
                          kMinBytesPerPixel))
    return false;
  jpeg_start_decompress(cinfo);
  const auto w = static_cast<int>(cinfo->output_width);
  const auto h = static_cast<int>(cinfo->output_height);
  if (w != static_cast<int>(cinfo->image_width) || h != static_cast<int>(cinfo->image_height))
    return false;
  s->row.resize(static_cast<std::size_t>(w) * cinfo->output_components);
  if (cmyk) s->converted.resize(static_cast<std::size_t>(w) * 3);
  const ImageInfo image{w, h, format, format == PixelFormat::kIndexed8 ? &s->palette : nullptr};
  if (!sink.begin(image)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[1] = {s->row.data()};
    const int y = static_cast<int>(cinfo->output_scanline);
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) return false;
    if (cmyk) {
      CmykRow(s->row.data(), w, cinfo->saw_Adobe_marker != 0, s->converted.data());
      sink.row(y, s->converted.data());
    } else {
      sink.row(y, s->row.data());
    }
  }
  return !s->damaged;
}

}  // namespace

bool LooksLikeJpeg(const unsigned char* head, std::size_t n) {
  return n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool DecodeJpegRows(ByteSource& source, const RowSink& sink) {
  std::unique_ptr<State> s;
  try {
    s = std::make_unique<State>();
  } catch (const std::exception&) {
    return false;
  }
  s->source = &source;
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = ErrorExit;
  s->err.emit_message = EmitMessage;
  s->err.output_message = OutputMessage;
  s->cinfo.client_data = s.get();
  s->src.init_source = InitSource;
  s->src.fill_input_buffer = FillInput;
  s->src.skip_input_data = SkipInput;
  s->src.resync_to_restart = jpeg_resync_to_restart;
  s->src.term_source = TermSource;
  s->progress.progress_monitor = Progress;
  bool ok = false;
  try {
    ok = Decode(s.get(), sink);
  } catch (const std::exception&) {
    ok = false;  // a sink that could not allocate
  }
  jpeg_destroy_decompress(&s->cinfo);
  return ok;
}

}  // namespace strialis::platform
