// Feeds arbitrary bytes to the frame decoder in random-sized slices, then decodes what it yields as messages.
// The first frame is read under the small limits of a session before log-on, the rest under tight shape
// limits that the fuzzer can reach.
#include "kit/protocol.h"
#include "kit/wire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kit::WireLimits beforeLogon;
    beforeLogon.maxFrame = beforeLogon.maxInflated = 16 * 1024;
    kit::WireLimits loggedOn;
    loggedOn.maxFrame = 1 << 20;
    loggedOn.maxInflated = 4 << 20;
    loggedOn.maxDepth = 8;
    loggedOn.maxElements = 4096;
    kit::FrameReader reader(beforeLogon);
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype slice = size ? 1 + data[0] % 97 : 1;
    for (qsizetype at = 0; at < bytes.size(); at += slice) {
        reader.feed(bytes.mid(at, slice));
        while (auto message = reader.next()) {
            reader.setLimits(loggedOn);
            const kit::FieldDefs fields =
                kit::proto::decodeFields((*message)[kit::proto::key::Fields].toArray());
            kit::proto::decodeRows((*message)[kit::proto::key::Rows].toArray(), fields);
            kit::proto::decodeParams((*message)[kit::proto::key::Params].toArray());
            kit::proto::decodeDelta((*message)[kit::proto::key::Current].toMap());
        }
        if (reader.failed())
            break;
    }
    return 0;
}
