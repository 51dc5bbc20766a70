/*
 * Builds the help screen from one styled template: help_text expands its markers, and help passes
 * the result to end_with_text, which ends the process.
 */
#include "commands/help.h"

#include "output.h"
#include "styled_text.h"

namespace {

// As a raw string this keeps each line break and space as typed, so indentation and the blank line
// at the end belong to the text. The spaces before {r} in the subcommand names pad them to one
// width, which lines up the descriptions: "add" takes four, "upload" one. A command word added to
// ORVEX_COMMANDS needs its line here too.
constexpr std::string_view HELP = R"({b}{c}{u}VantreOS Manager (orvex) v{version}{r}
{g}{b}Usage:{d} {w}orvex {c}[command] {red}[<options>]{r}

{m}{b}Commands:{r}
    {c}{b}help:{r} Prints this message
    {c}{b}about:{r} About VantreOS Manager
    {c}{b}shell:{r} Opens a new system shell
    {c}{b}login:{r} Login to your Vantre ID to enable VantreOS Backups
    {c}{b}lock:{r} Lock apt package update for userspace
    {c}{b}unlock:{r} Unlock apt package update for userspace
    {c}{b}mount:{r} Bind /dev, /sys & /proc to your system partition
    {c}{b}umount:{r} Unmount bindings in /system

    {c}{b}remount:{r} Remount your system partition in a specific mode
    {b}↳ {m}Options:{r}
        {c}{b}-ro, --readonly{r}   Remount in readonly (ro) mode     {g}{b}[default]{r}
        {c}{b}-rw, --readwrite{r}  Remount in readwrite (rw) mode

    {c}{b}update:{r} Updates the system partition
    {b}↳ {m}Options:{r}
        {c}{b}-y, --yes{r}  Automatically accept package updates

    {c}{b}reboot:{r} Reboot system
    {b}↳ {m}Options:{r}
        {c}{b}-fw, --firmware{r}  Reboot into firmware settings

    {c}{b}backup:{r} VantreOS Backup management
    {b}↳ {m}Subcommands:{r}
        {c}{b}restore{r}  Restore a previously created backup
        {c}{b}upload {r}  Create a new backup and upload it
        {c}{b}add    {r}  Add new files to the backup
        {c}{b}remove {r}  Remove files from backup
        {c}{b}list   {r}  Show backups & files
        {c}{b}status {r}  Show usage of your cloud data

)";

}  // namespace

std::string help_text() { return expand_styled_text(HELP); }

// Declared noreturn, so end_with_text must not come back.
void help() { end_with_text(help_text()); }
