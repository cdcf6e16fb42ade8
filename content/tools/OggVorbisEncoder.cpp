/*
 * Pulls samples from a caller's function and builds a complete Ogg Vorbis stream in memory. Blocks
 * of samples go into the Vorbis analysis buffer, come out as compressed packets, are gathered by
 * the Ogg stream into pages, and the bytes of those pages are appended to one vector. The header
 * packets must go in before any audio. The loop ends on the page marked as the last, not when the
 * samples run out, because the encoder still holds data then.
 */
#include "content/tools/OggVorbisEncoder.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <stdexcept>

namespace {

// The page only points into the Ogg stream's own memory, so its bytes are copied out before the
// next call on that stream.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<std::uint8_t> EncodeOggVorbis(const OggVorbisFormat& format, long frames,
                                          const OggVorbisFrameSource& source) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, format.channels, format.rate, format.quality) != 0) {
        // Nothing else is set up yet, so the info is all there is to release before throwing.
        vorbis_info_clear(&info);
        throw std::runtime_error("the Vorbis encoder refused the format");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const auto& [name, value] : format.tags) vorbis_comment_add_tag(&comment, name.c_str(), value.c_str());
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 20240101);

    std::vector<std::uint8_t> out;
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing forces the headers out even on a part-filled page, so that audio starts on a fresh
    // one, as the format requires.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

    std::vector<float> frame(static_cast<std::size_t>(format.channels));
    long done = 0;
    bool ended = false;
    while (!ended) {
        // For 2500 frames the counts are 1024, 1024, 452 and then 0, which takes the closing
        // branch; with no frames the first pass already closes the stream.
        const long count = std::min<long>(1024, frames - done);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (long i = 0; i < count; ++i) {
                source(done + i, frame.data());
                for (int c = 0; c < format.channels; ++c) buffer[c][i] = frame[static_cast<std::size_t>(c)];
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        } else {
            // The end of the stream.
            vorbis_analysis_wrote(&dsp, 0);
        }
        // One write may complete no block or several, so blocks, packets and pages are each
        // drained until none is left.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page)) ended = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
