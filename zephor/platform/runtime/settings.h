#pragma once
// Table settings of the application runtime (process-wide).
namespace zephor::rt {

void SetDeleted(bool hide);  // hide records marked deleted from every cursor
bool GetDeleted();
void SetExclusive(bool on);  // default open mode of tables whose class leaves it open
bool GetExclusive();

}  // namespace zephor::rt
