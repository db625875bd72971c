// The sound-file libraries (libsndfile, and libFLAC for what libsndfile does
// not write), opened on first use (see core/sharedlibrary.h).
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <sndfile.h>

#include "core/sharedlibrary.h"

// The one list of libsndfile functions in use, applied through whatever macro is passed as X. It
// is expanded twice: with TOVRIN_LIBRARY_SLOT to give struct Sndfile its members, and with
// TOVRIN_LIBRARY_FIND in sndfile() to fill them. Sharing the list keeps the declared members and
// the looked-up functions the same. Types and enumerators come straight from the included headers
// and need no entry.
#define TOVRIN_SNDFILE_FUNCTIONS(X) \
    X(sf_open)                      \
    X(sf_open_fd)                   \
    X(sf_open_virtual)              \
    X(sf_close)                     \
    X(sf_error)                     \
    X(sf_strerror)                  \
    X(sf_command)                   \
    X(sf_format_check)              \
    X(sf_readf_int)                 \
    X(sf_writef_int)                \
    X(sf_write_raw)                 \
    X(sf_set_string)                \
    X(sf_get_string)
// A function added here also needs a forwarding macro at the end of the file. With the list entry
// alone, a plain call would still name the library's own symbol, which then has to be linked. With
// the macro alone, the first use fails to compile, because the table has no such member.
#define TOVRIN_FLAC_FUNCTIONS(X)                                      \
    X(FLAC__metadata_chain_new)                                       \
    X(FLAC__metadata_chain_delete)                                    \
    X(FLAC__metadata_chain_read_with_callbacks)                       \
    X(FLAC__metadata_chain_check_if_tempfile_needed)                  \
    X(FLAC__metadata_chain_write_with_callbacks)                      \
    X(FLAC__metadata_chain_write_with_callbacks_and_tempfile)         \
    X(FLAC__metadata_chain_sort_padding)                              \
    X(FLAC__metadata_get_streaminfo)                                  \
    X(FLAC__metadata_iterator_new)                                    \
    X(FLAC__metadata_iterator_delete)                                 \
    X(FLAC__metadata_iterator_init)                                   \
    X(FLAC__metadata_iterator_next)                                   \
    X(FLAC__metadata_iterator_get_block)                              \
    X(FLAC__metadata_iterator_insert_block_after)                     \
    X(FLAC__metadata_object_new)                                      \
    X(FLAC__metadata_object_delete)                                   \
    X(FLAC__metadata_object_vorbiscomment_append_comment)             \
    X(FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair) \
    X(FLAC__stream_encoder_new)                                       \
    X(FLAC__stream_encoder_delete)                                    \
    X(FLAC__stream_encoder_set_channels)                              \
    X(FLAC__stream_encoder_set_bits_per_sample)                       \
    X(FLAC__stream_encoder_set_sample_rate)                           \
    X(FLAC__stream_encoder_set_compression_level)                     \
    X(FLAC__stream_encoder_set_total_samples_estimate)                \
    X(FLAC__stream_encoder_set_metadata)                              \
    X(FLAC__stream_encoder_init_stream)                               \
    X(FLAC__stream_encoder_process_interleaved)                       \
    X(FLAC__stream_encoder_finish)

namespace tovrin::libraries {

// Each opened on its first call; a library that cannot be opened throws LibraryError.
struct Sndfile {
    // The members bear the library functions' own names, so this expansion has to come before the
    // forwarding macros below; after them, the names in the list could themselves be replaced.
    TOVRIN_SNDFILE_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
};
// Every use of a forwarding macro calls this again. After the first successful call that costs
// only the check that the static table is initialised.
const Sndfile& sndfile();

struct Flac {
    TOVRIN_FLAC_FUNCTIONS(TOVRIN_LIBRARY_SLOT)
};
// Independent of sndfile(): code that uses only libsndfile functions never opens libFLAC, and a
// failure to open one library leaves the other usable.
const Flac& flac();

}  // namespace tovrin::libraries

#ifndef TOVRIN_LIBRARY_LOADER
#define sf_open (::tovrin::libraries::sndfile().sf_open)
// Only whole identifiers are replaced, so sf_open does not touch sf_open_fd or sf_open_virtual,
// and each needs its own line. Scope is ignored, however: a local variable or member with one of
// these names is replaced as well.
#define sf_open_fd (::tovrin::libraries::sndfile().sf_open_fd)
#define sf_open_virtual (::tovrin::libraries::sndfile().sf_open_virtual)
// A handle obtained through the macros above means that the table is already built, so closing it
// cannot be the call that opens the library and throws.
#define sf_close (::tovrin::libraries::sndfile().sf_close)
#define sf_error (::tovrin::libraries::sndfile().sf_error)
#define sf_strerror (::tovrin::libraries::sndfile().sf_strerror)
#define sf_command (::tovrin::libraries::sndfile().sf_command)
// Needs no open file, so this may well be the first call into the library, and it can then throw
// LibraryError besides returning its usual result.
#define sf_format_check (::tovrin::libraries::sndfile().sf_format_check)
#define sf_readf_int (::tovrin::libraries::sndfile().sf_readf_int)
#define sf_writef_int (::tovrin::libraries::sndfile().sf_writef_int)
#define sf_write_raw (::tovrin::libraries::sndfile().sf_write_raw)
#define sf_set_string (::tovrin::libraries::sndfile().sf_set_string)
#define sf_get_string (::tovrin::libraries::sndfile().sf_get_string)
// The FLAC names go through flac() in the same way, with the leading :: making the path resolve
// from any namespace.
#define FLAC__metadata_chain_new (::tovrin::libraries::flac().FLAC__metadata_chain_new)
#define FLAC__metadata_chain_delete (::tovrin::libraries::flac().FLAC__metadata_chain_delete)
#define FLAC__metadata_chain_read_with_callbacks (::tovrin::libraries::flac().FLAC__metadata_chain_read_with_callbacks)
#define FLAC__metadata_chain_check_if_tempfile_needed \
    (::tovrin::libraries::flac().FLAC__metadata_chain_check_if_tempfile_needed)
// The answer of FLAC__metadata_chain_check_if_tempfile_needed decides between this call and the
// tempfile one below; the library refuses the one that does not fit.
#define FLAC__metadata_chain_write_with_callbacks \
    (::tovrin::libraries::flac().FLAC__metadata_chain_write_with_callbacks)
#define FLAC__metadata_chain_write_with_callbacks_and_tempfile \
    (::tovrin::libraries::flac().FLAC__metadata_chain_write_with_callbacks_and_tempfile)
#define FLAC__metadata_chain_sort_padding (::tovrin::libraries::flac().FLAC__metadata_chain_sort_padding)
#define FLAC__metadata_get_streaminfo (::tovrin::libraries::flac().FLAC__metadata_get_streaminfo)
#define FLAC__metadata_iterator_new (::tovrin::libraries::flac().FLAC__metadata_iterator_new)
#define FLAC__metadata_iterator_delete (::tovrin::libraries::flac().FLAC__metadata_iterator_delete)
#define FLAC__metadata_iterator_init (::tovrin::libraries::flac().FLAC__metadata_iterator_init)
#define FLAC__metadata_iterator_next (::tovrin::libraries::flac().FLAC__metadata_iterator_next)
#define FLAC__metadata_iterator_get_block (::tovrin::libraries::flac().FLAC__metadata_iterator_get_block)
#define FLAC__metadata_iterator_insert_block_after \
    (::tovrin::libraries::flac().FLAC__metadata_iterator_insert_block_after)
#define FLAC__metadata_object_new (::tovrin::libraries::flac().FLAC__metadata_object_new)
#define FLAC__metadata_object_delete (::tovrin::libraries::flac().FLAC__metadata_object_delete)
#define FLAC__metadata_object_vorbiscomment_append_comment \
    (::tovrin::libraries::flac().FLAC__metadata_object_vorbiscomment_append_comment)
#define FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair \
    (::tovrin::libraries::flac().FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair)
// Creating the encoder is what loads the table in code that has used no other FLAC function, so
// LibraryError can come from here, before there is an encoder to delete.
#define FLAC__stream_encoder_new (::tovrin::libraries::flac().FLAC__stream_encoder_new)
#define FLAC__stream_encoder_delete (::tovrin::libraries::flac().FLAC__stream_encoder_delete)
#define FLAC__stream_encoder_set_channels (::tovrin::libraries::flac().FLAC__stream_encoder_set_channels)
#define FLAC__stream_encoder_set_bits_per_sample (::tovrin::libraries::flac().FLAC__stream_encoder_set_bits_per_sample)
#define FLAC__stream_encoder_set_sample_rate (::tovrin::libraries::flac().FLAC__stream_encoder_set_sample_rate)
#define FLAC__stream_encoder_set_compression_level \
    (::tovrin::libraries::flac().FLAC__stream_encoder_set_compression_level)
#define FLAC__stream_encoder_set_total_samples_estimate \
    (::tovrin::libraries::flac().FLAC__stream_encoder_set_total_samples_estimate)
#define FLAC__stream_encoder_set_metadata (::tovrin::libraries::flac().FLAC__stream_encoder_set_metadata)
#define FLAC__stream_encoder_init_stream (::tovrin::libraries::flac().FLAC__stream_encoder_init_stream)
#define FLAC__stream_encoder_process_interleaved (::tovrin::libraries::flac().FLAC__stream_encoder_process_interleaved)
#define FLAC__stream_encoder_finish (::tovrin::libraries::flac().FLAC__stream_encoder_finish)
#endif
