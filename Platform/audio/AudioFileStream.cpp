/*
 * Takes the bytes of an audio stream in pieces and hands out properties and packets through two
 * callbacks. parse works as a state machine: bytes of unknown kind gather in pending until detect
 * settles the kind; MPEG and ADTS bytes then go to a frame parser, while other kinds have their
 * header read before their PCM data. Packets gather through addPacket and leave through
 * flushPackets. tell and flushPackets check closed before they call out, so closing the stream
 * silences them.
 */
#include "Platform/audio/AudioFileStream.h"

#include "Platform/audio/AudioFileStreamImpl.h"

#include <algorithm>
#include <cstring>

using namespace audio_stream;

void AudioFileStream::Impl::tell(AudioFileStreamProperty p) {
  uint32_t flags = 0;
  if (propertyListener && !closed)
    propertyListener(*owner, p, flags);
}

// startOffset is where the packet begins in outData: packets of 417 and 418 bytes get offsets 0
// and 417. This holds because flushPackets empties both lists together.
void AudioFileStream::Impl::addPacket(const uint8_t *data, size_t n) {
  AudioPacketDescription d;
  d.startOffset = int64_t(outData.size());
  d.dataByteSize = uint32_t(n);
  d.variableFramesInPacket = 0;
  outData.insert(outData.end(), data, data + n);
  outDescs.push_back(d);
  maxPacket = std::max(maxPacket, uint32_t(n));
}

void AudioFileStream::Impl::flushPackets() {
  if (closed || outDescs.empty()) {
    outData.clear();
    outDescs.clear();
    return;
  }
  // The lists are swapped out first, so this batch stays intact until the callback returns,
  // whatever the callback does to the stream.
  std::vector<uint8_t> data;
  std::vector<AudioPacketDescription> descs;
  data.swap(outData);
  descs.swap(outDescs);
  if (packetsCallback)
    packetsCallback(uint32_t(data.size()), uint32_t(descs.size()), data.data(), descs.data());
}

// Runs once, as ready stops a second pass. hasFormat is set before the first notice and ready
// before the last, so a listener that asks for these values from inside the callback gets them.
void AudioFileStream::Impl::announce() {
  if (ready)
    return;
  hasFormat = true;
  tell(AudioFileStreamProperty::fileFormat);
  tell(AudioFileStreamProperty::dataFormat);
  if (!formatList.empty())
    tell(AudioFileStreamProperty::formatList);
  if (!cookie.empty())
    tell(AudioFileStreamProperty::magicCookieData);
  if (hasDataOffset)
    tell(AudioFileStreamProperty::dataOffset);
  if (hasByteCount)
    tell(AudioFileStreamProperty::audioDataByteCount);
  ready = true;
  tell(AudioFileStreamProperty::readyToProducePackets);
}

void AudioFileStream::Impl::consume(size_t n) {
  pending.erase(pending.begin(), pending.begin() + long(n));
  position += n;
}

bool AudioFileStream::Impl::fail() {
  failed = true;
  return false;
}

// A skip may reach past the bytes held: 1000 to skip with 300 pending leaves 700 for later calls.
void AudioFileStream::Impl::skipPending() {
  size_t k = size_t(std::min<uint64_t>(skip, pending.size()));
  consume(k);
  skip -= k;
}

AudioStatus AudioFileStream::Impl::parse(const uint8_t *data, size_t n, uint32_t flags) {
  if (closed)
    return AudioStatus::invalidParameter;
  if (failed)
    return AudioStatus::unsupportedFormat;
  // After a gap, MPEG and ADTS get a fresh parser that holds no half frame, and PCM data loses its
  // partial frame. Before the kind or the header is known, the flag changes nothing.
  if (flags & AudioFileStreamParseDiscontinuity) {
    if (kind == Kind::mpeg || kind == Kind::adts) {
      if (!pending.empty()) {
        position += pending.size();
        pending.clear();
      }
      if (!openParser())
        failed = true;
    } else if (inData) {
      position += pending.size();
      pending.clear(); // a partial frame does not continue
    }
  }
  // With nothing held back, the caller's bytes go straight to the parser without a copy through
  // pending.
  if ((kind == Kind::mpeg || kind == Kind::adts) && pending.empty() && skip == 0) {
    feedParser(data, n);
    flushPackets();
    return failed ? AudioStatus::unsupportedFormat : AudioStatus::ok;
  }
  pending.insert(pending.end(), data, data + n);
  while (!closed && !failed) {
    if (skip > 0) {
      skipPending();
      if (skip > 0)
        break;
    }
    if (kind == Kind::unknown) {
      if (!detect()) {
        // detect may ask for bytes to be skipped before it can tell the kind; the loop then drops
        // them and looks again. Otherwise parsing waits for more bytes.
        if (skip > 0)
          continue;
        break;
      }
      continue;
    }
    if (kind == Kind::mpeg || kind == Kind::adts) {
      std::vector<uint8_t> rest;
      rest.swap(pending);
      position += rest.size();
      feedParser(rest.data(), rest.size());
      flushPackets();
      break;
    }
    if (!inData) {
      if (!containerHeader()) {
        if (skip > 0 && !pending.empty())
          continue;
        break;
      }
      continue;
    }
    pcmData();
    break;
  }
  return failed ? AudioStatus::unsupportedFormat : AudioStatus::ok;
}

// Both property getters build on this, so the size one reports matches what the other copies. They
// answer false with invalidProperty.
bool AudioFileStream::Impl::valueOf(AudioFileStreamProperty p, std::vector<uint8_t> &out) const {
  auto put = [&](const void *v, size_t n) {
    out.assign(static_cast<const uint8_t *>(v), static_cast<const uint8_t *>(v) + n);
    return true;
  };
  switch (p) {
  case AudioFileStreamProperty::readyToProducePackets: {
    uint32_t v = ready ? 1 : 0;
    return put(&v, 4);
  }
  case AudioFileStreamProperty::fileFormat:
    if (!fileFormat)
      return false;
    return put(&fileFormat, 4);
  case AudioFileStreamProperty::dataFormat:
    if (!hasFormat)
      return false;
    return put(&format, sizeof format);
  case AudioFileStreamProperty::formatList:
    if (!hasFormat)
      return false;
    if (formatList.empty()) {
      AudioFormatListItem one{format, 0, 0};
      return put(&one, sizeof one);
    }
    return put(formatList.data(), formatList.size() * sizeof(AudioFormatListItem));
  case AudioFileStreamProperty::magicCookieData:
    if (cookie.empty())
      return false;
    return put(cookie.data(), cookie.size());
  case AudioFileStreamProperty::audioDataByteCount:
    if (!hasByteCount)
      return false;
    return put(&byteCount, 8);
  case AudioFileStreamProperty::dataOffset: {
    if (!hasDataOffset) {
      // Once the format is known, a stream without an offset is taken to start with its audio, at
      // 0.
      if (!hasFormat)
        return false;
      int64_t zero = 0;
      return put(&zero, 8);
    }
    return put(&dataOffset, 8);
  }
  case AudioFileStreamProperty::packetSizeUpperBound:
    if (!upperBound)
      return false;
    return put(&upperBound, 4);
  case AudioFileStreamProperty::maximumPacketSize:
    if (!maxPacket)
      return false;
    return put(&maxPacket, 4);
  case AudioFileStreamProperty::bitRate:
    if (!bitRate)
      return false;
    return put(&bitRate, 4);
  }
  return false;
}

AudioFileStream::AudioFileStream() : d_(std::make_unique<Impl>()) { d_->owner = this; }
AudioFileStream::~AudioFileStream() = default;

std::unique_ptr<AudioFileStream> AudioFileStream::open(PropertyListener propertyListener,
                                                       PacketsCallback packets, uint32_t fileTypeHint,
                                                       AudioStatus *status) {
  if (!propertyListener || !packets) {
    if (status)
      *status = AudioStatus::invalidParameter;
    return nullptr;
  }
  std::unique_ptr<AudioFileStream> s(new AudioFileStream());
  s->d_->propertyListener = std::move(propertyListener);
  s->d_->packetsCallback = std::move(packets);
  s->d_->hint = fileTypeHint;
  if (status)
    *status = AudioStatus::ok;
  return s;
}

AudioStatus AudioFileStream::parseBytes(const void *data, size_t size, uint32_t flags) {
  // Null with size 0 passes, so the discontinuity flag can be sent without bytes.
  if (!data && size > 0)
    return AudioStatus::invalidParameter;
  return d_->parse(static_cast<const uint8_t *>(data), size, flags);
}

AudioStatus AudioFileStream::getPropertyInfo(AudioFileStreamProperty property, uint32_t *size,
                                             bool *writable) const {
  if (d_->closed)
    return AudioStatus::invalidParameter;
  std::vector<uint8_t> v;
  if (!d_->valueOf(property, v))
    return AudioStatus::invalidProperty;
  if (size)
    *size = uint32_t(v.size());
  if (writable)
    *writable = false;
  return AudioStatus::ok;
}

AudioStatus AudioFileStream::getProperty(AudioFileStreamProperty property, uint32_t *ioSize,
                                         void *out) const {
  if (d_->closed)
    return AudioStatus::invalidParameter;
  if (!ioSize || !out)
    return AudioStatus::invalidParameter;
  std::vector<uint8_t> v;
  if (!d_->valueOf(property, v))
    return AudioStatus::invalidProperty;
  // Nothing is written on this path: asking for the 8-byte dataOffset with room for 4 leaves out
  // and *ioSize as they were.
  if (*ioSize < v.size())
    return AudioStatus::bufferTooSmall;
  std::memcpy(out, v.data(), v.size());
  *ioSize = uint32_t(v.size());
  return AudioStatus::ok;
}

// After this, parseBytes and the property calls answer invalidParameter, and flushPackets throws
// away packets still waiting.
AudioStatus AudioFileStream::close() {
  d_->closed = true;
  d_->closeParser();
  d_->pending.clear();
  d_->held.clear();
  return AudioStatus::ok;
}
