// FFmpeg's libraries (libavutil, libswresample, libavcodec, libavformat), opened with dlopen once,
// on first use, instead of by the dynamic linker at every start of every process that links the
// audio code: most of those processes (a test program, a start that answers a console command)
// never decode a sound, and these libraries with all they bring are the larger part of what a
// start maps and relocates. The program starts the load on a thread of its own as it starts
// (loadInBackground), so that the first sound does not wait for it.
//
// Every FFmpeg function the code calls goes through the table functions() gives; the headers'
// inline helpers and macros (av_q2d, AVERROR) are used as they are. The table's types are those
// of the headers it is compiled with, and the sonames their major versions.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <functional>
#include <string>

// The functions each library gives the code, a line for each kind of work (the last lines of
// libavcodec's and libavformat's are the encoding and writing the tests make their sound files with).
// clang-format off
#define LW_FFMPEG_AVUTIL_FUNCTIONS(F)                                                                        \
  F(av_strerror) F(av_log_get_level) F(av_log_set_level)                                                     \
  F(av_malloc) F(av_mallocz) F(av_free) F(av_freep)                                                          \
  F(av_frame_alloc) F(av_frame_free) F(av_frame_unref) F(av_frame_get_buffer)                                \
  F(av_channel_layout_default) F(av_channel_layout_copy) F(av_channel_layout_compare)                        \
  F(av_channel_layout_uninit)                                                                                \
  F(av_dict_get) F(av_dict_set) F(av_dict_free)
#define LW_FFMPEG_SWRESAMPLE_FUNCTIONS(F)                                                                    \
  F(swr_alloc_set_opts2) F(swr_init) F(swr_free) F(swr_get_out_samples) F(swr_convert)
#define LW_FFMPEG_AVCODEC_FUNCTIONS(F)                                                                       \
  F(avcodec_find_decoder) F(avcodec_alloc_context3) F(avcodec_free_context)                                  \
  F(avcodec_parameters_to_context) F(avcodec_open2)                                                          \
  F(avcodec_send_packet) F(avcodec_receive_frame) F(avcodec_flush_buffers)                                   \
  F(av_packet_alloc) F(av_packet_free) F(av_packet_unref) F(av_new_packet)                                   \
  F(av_parser_init) F(av_parser_parse2) F(av_parser_close)                                                   \
  F(avcodec_find_encoder_by_name) F(avcodec_parameters_from_context) F(avcodec_send_frame)                   \
  F(avcodec_receive_packet) F(av_packet_rescale_ts)
#define LW_FFMPEG_AVFORMAT_FUNCTIONS(F)                                                                      \
  F(avformat_network_init)                                                                                   \
  F(avformat_alloc_context) F(avformat_open_input) F(avformat_find_stream_info) F(avformat_close_input)      \
  F(av_find_input_format) F(av_find_best_stream) F(av_read_frame) F(av_seek_frame)                           \
  F(avio_alloc_context) F(avio_context_free)                                                                 \
  F(avformat_alloc_output_context2) F(avformat_new_stream) F(avformat_write_header)                          \
  F(av_interleaved_write_frame) F(av_write_trailer) F(avformat_free_context) F(avio_open) F(avio_closep)
// clang-format on

// One pointer a function, named as the function and of its type.
struct FFmpegFunctions {
#define LW_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  LW_FFMPEG_AVUTIL_FUNCTIONS(LW_FFMPEG_POINTER)
  LW_FFMPEG_SWRESAMPLE_FUNCTIONS(LW_FFMPEG_POINTER)
  LW_FFMPEG_AVCODEC_FUNCTIONS(LW_FFMPEG_POINTER)
  LW_FFMPEG_AVFORMAT_FUNCTIONS(LW_FFMPEG_POINTER)
#undef LW_FFMPEG_POINTER
};

class FFmpegLibraries {
public:
  // Starts the load on a thread of its own, once, and returns at once; a use meanwhile waits for
  // that same load. A load that fails calls onFailure on that thread with the log's line.
  static void loadInBackground(std::function<void(const std::string &why)> onFailure);
  // The table, once the four libraries are open and every function found: the first call loads
  // them (or waits for the load under way), later calls return at once. Null when a library or
  // one of its functions is missing; that is said once in the log, in a line that names the
  // library and the loader's error, and every file and stream then fails to open as one that
  // cannot be read does.
  static const FFmpegFunctions *functions();

  // The sonames the load opens: those of the headers' major versions (libavcodec.so.59).
  struct Sonames {
    std::string avutil, swresample, avcodec, avformat;
  };
  static Sonames headerSonames();
  // Tests: the load opens these instead. Only before the process's first use.
  static void useSonamesForTesting(const Sonames &sonames);
};
