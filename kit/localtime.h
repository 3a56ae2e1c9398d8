#pragma once

namespace kit {

// With TZ unset, glibc checks /etc/localtime again on every local-time conversion, which makes taking in or
// sending many date-times several times slower. Pointing TZ at that file once makes it read once. Call at the
// top of main(), before any thread starts; a TZ the user set is kept.
void readLocalTimeZoneOnce();

} // namespace kit
