/*
 * Supplies the callbacks and limits that let libjpeg read from one memory block and report errors
 * by longjmp into the caller's frame.
 */
#include "bookengine/graphics/JpegMemorySource.h"

#include <cstring>

const char kJpegDataEndedEarly[] = "Premature end of JPEG file";

namespace {

void errorExit(j_common_ptr cinfo) {
    // The cast relies on base being the first member of JpegErrorManager, so that both share one
    // address.
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    // libjpeg requires that error_exit does not return.
    std::longjmp(manager->jump, 1);
}

void outputMessage(j_common_ptr) {}

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr) {
    return FALSE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    size_t skip = static_cast<size_t>(count);
    if (skip > src->bytes_in_buffer)
        skip = src->bytes_in_buffer;
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

void termSource(j_decompress_ptr) {}

} // namespace

jpeg_error_mgr* initJpegErrorManager(JpegErrorManager& manager) {
    jpeg_std_error(&manager.base);
    manager.base.error_exit = errorExit;
    manager.base.output_message = outputMessage;
    manager.message[0] = '\0';
    return &manager.base;
}

void setJpegMemorySource(j_decompress_ptr cinfo, const uint8_t* data, size_t size) {
    // The permanent pool keeps the source manager alive until the decompressor is destroyed, and a
    // second call reuses it. It needs cinfo->mem, so jpeg_create_decompress must come first.
    if (!cinfo->src)
        cinfo->src = static_cast<jpeg_source_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
    jpeg_source_mgr* src = cinfo->src;
    src->init_source = initSource;
    src->fill_input_buffer = fillInputBuffer;
    src->skip_input_data = skipInputData;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = termSource;
    src->next_input_byte = data;
    src->bytes_in_buffer = size;
}

void setJpegMemoryLimit(j_decompress_ptr cinfo) {
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
}

bool jpegSizeAllowed(uint32_t width, uint32_t height) {
    // Widening before the multiplication matters: 65536 x 65536 would wrap to 0 in 32 bits and
    // pass.
    return int64_t{width} * height <= kJpegMaxPixels;
}
