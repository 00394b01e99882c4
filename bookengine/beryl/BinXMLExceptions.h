#pragma once
// Failures of the BinXML container and structure readers. Each returns its
// fixed text from what(); the reader interface turns them into status 2.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace BinXML {

class TruncatedFileException : public std::exception {
public:
    const char* what() const noexcept override { return "Main file truncated"; }
};

class ChunkBoundsException : public std::exception {
public:
    const char* what() const noexcept override { return "Chunk ID out of bounds"; }
};

class MismatchedChunkException : public std::exception {
public:
    const char* what() const noexcept override { return "Mismatched Chunk Type"; }
};

class DecompressionErrorException : public std::exception {
public:
    const char* what() const noexcept override { return "Error in decompression"; }
};

// A table cell asked for outside its table.
class CellBoundsException : public std::exception {
public:
    const char* what() const noexcept override { return "Cell out of bounds"; }
};

} // namespace BinXML

// A node index outside the node list, or a document whose child links loop
// or nest too deep.
class InvalidNodeException : public std::exception {
public:
    const char* what() const noexcept override { return "InvalidNodeException"; }
};

// A sentinel byte that differs from the expected one, or is missing at the
// end of the data (position -1). Writes its text as an error line when made.
class InvalidSentinelException : public std::exception {
public:
    // got < 0 means no byte was left to read.
    InvalidSentinelException(int got, char expected, int64_t position);
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

namespace BylReader {

// The page-image reader's own failures, each with its text.
class Exception : public std::exception {
public:
    explicit Exception(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// A stylesheet element of a name the loaders do not know.
class InvalidTypeException : public Exception {
public:
    explicit InvalidTypeException(const std::string& name) : Exception("Invalid type: " + name) {}
};

} // namespace BylReader
