# Dependencies of the identity and backup commands (login, backup).
