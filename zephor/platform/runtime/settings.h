#pragma once
// Table settings of the application runtime (process-wide, one thread).
namespace zephor::rt {

// Each setter returns the value in force before the call.
bool SetDeleted(bool hide);  // hide records marked deleted from every cursor
bool GetDeleted();
bool SetExclusive(bool on);  // default open mode of tables whose class leaves it open
bool GetExclusive();
// Without an argument, as the platform's SetExclusive() is called: the setting in force.
inline bool SetExclusive() { return GetExclusive(); }
inline bool SetDeleted() { return GetDeleted(); }

}  // namespace zephor::rt
