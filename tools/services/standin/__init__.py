"""Local stand-in of the maker's web services, for tests and the run command."""
