// The help of the Backup page: where backups go, when they are made, how many are kept, the
// extra passphrase, and restoring one.
#include "web/help_text_entries.hpp"

namespace tw::help_text::entries {

Entries backups() {
    const std::string a = "backup";
    const std::string enc = "encrypted-backups";
    return {
        {"backup_local_enabled",
         {"Folder on this computer",
          "Tick to write each backup to a folder on this computer (or a drive it sees). Put the "
          "folder on another disk or a synced drive, so a broken disk doesn't take both.",
          a}},
        {"backup_local_dir",
         {"Folder",
          "The full path of the folder backups are written to. Only the owner can change it. "
          "Empty = the usual folder shown below the box.",
          a}},
        {"backup_remote_enabled",
         {"Online server",
          "Tick to also send each backup to the server below; it needs the server's address. "
          "Only the owner can turn it on or off.",
          a}},
        {"backup_remote_url",
         {"Server address (URL)",
          "Starts with https:// (WebDAV), sftp:// or ftps://, then the folder on the server. "
          "Example: https://cloud.example.com/dav/Backups/. Put the user name and password in "
          "their own boxes, never in the address.",
          a}},
        {"backup_remote_user",
         {"Username",
          "The user name you sign in to the server with, up to 200 characters. Blank = none "
          "(anonymous on an FTPS server).",
          a}},
        {"backup_remote_password",
         {"Password",
          "The server password; it is stored encrypted and never shown again. Leave the box "
          "empty to keep the stored one; a changed address or user name drops it.",
          a}},
        {"clear_remote_password",
         {"Remove saved password",
          "Tick and save to delete the stored server password, for a server that needs none or "
          "before handing the computer on.",
          a}},
        {"backup_auto_finalize",
         {"Back up after each finalized payroll",
          "Tick to make a backup each time a payroll is finalized, so a payroll's checks and "
          "taxes are never only on this computer.",
          a}},
        {"backup_auto_daily",
         {"Back up once a day (the first time the program starts that day)",
          "Tick to make a backup the first time Tallyworth starts on each day, whether or not a "
          "payroll was run.",
          a}},
        {"sftp_host_key",
         {"Server key waiting to be trusted",
          "The key an SFTP server showed on its first connection. Compare it with whoever runs "
          "the server, then the owner clicks Trust this server key; backups go to that server "
          "only once its key is trusted.",
          a}},
        {"backup_keep",
         {"Keep the newest",
          "How many of the newest backups are kept in each place; older ones are deleted after "
          "a new backup is made. A whole number of 1 or more. Empty = 30.",
          a}},
        {"backup_history",
         {"Also keep one backup a week for a year and one a month for 7 years",
          "Tick to keep, besides the newest, one backup of each week for a year and one of each "
          "month for seven years, so an old mistake can still be looked up. Default: on.",
          a}},
        {"backup_passphrase",
         {"Extra backup passphrase (optional)",
          "A second way to open your backups, for someone who keeps them without knowing your "
          "password: at least 10 characters and not easy to guess. Leave empty to keep the "
          "stored one.",
          enc}},
        {"backup_passphrase2",
         {"Type it again",
          "The same passphrase once more, so a typing mistake doesn't lock a backup; the "
          "passphrase changes only when both boxes match.",
          enc}},
        {"clear_passphrase",
         {"Remove the extra backup passphrase",
          "Tick and save to stop adding the passphrase to new backups; backups made before "
          "still open with it, and every backup opens with your password or Recovery Key.",
          enc}},
        {"confirm_delete_legacy",
         {"Delete the unencrypted older backups from this folder",
          "Tick, then click Delete them, to remove the unencrypted backups an older version left "
          "in the folder. Allowed only once a new encrypted backup has been made.",
          enc}},
        {"backup.file",
         {"A backup file (.zip)",
          "A backup Tallyworth made, picked from a drive or a download (a .zip file). You see "
          "what it holds and confirm before anything changes.",
          a}},
        {"backup.confirm",
         {"I understand that the current data will be replaced by this backup",
          "Tick to restore: the data of every company is replaced by the backup's, after a "
          "safety copy of today's data is made. Nothing changes without the tick.",
          a}},
        {"backup.current_password",
         {"Your current password",
          "The password you sign in with now; a restore needs it even when the backup opens "
          "another way. Too many wrong tries make you wait.",
          enc}},
        {"backup.backup_password",
         {"Password from when the backup was made",
          "For a backup made with another installation's key: the password that opened "
          "Tallyworth when the backup was made. Or give its Recovery Key or backup passphrase "
          "instead.",
          enc}},
        {"backup.backup_recovery",
         {"Recovery Key of that time",
          "The Recovery Key the installation that made the backup showed, typed as it was "
          "printed. Needed only when that time's password is not known.",
          enc}},
        {"backup.passphrase",
         {"Backup passphrase",
          "The extra backup passphrase that was set when the backup was made; it opens the "
          "backup without that time's password or Recovery Key.",
          enc}},
    };
}

} // namespace tw::help_text::entries
