// Keeps the fixture library non-empty while its fixtures are in their own sources.
