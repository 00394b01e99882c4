#pragma once
// The abstract faces through which list views and panels read named tables
// of rows: a provider of tables and a table of typed columns. Each class
// that derives gives the operations its own meaning.

#include <cstdint>

#include "bookengine/base/WideString.h"

// A column as a table describes it: its name and type (0 text, 2 integer,
// 5 byte, 6 pooled text).
struct DataColumn {
    WideString name;
    int32_t type = 0;
};

class DataTable {
public:
    virtual ~DataTable() = default;
    virtual int32_t firstColumn() = 0;
    virtual int32_t nextColumn(int32_t i) = 0;
    // The column of slot i, null for a slot that does not exist.
    virtual const DataColumn* column(int32_t i) = 0;
    virtual int32_t findColumn(const WideString& name) = 0;
    virtual int32_t firstRow() = 0;
    virtual int32_t lastRow() = 0;
    virtual int32_t nextRow(int32_t i) = 0;
    virtual int32_t previousRow(int32_t i) = 0;
    virtual bool isCellUnset(int32_t row, int32_t column) = 0;
    virtual bool isNumberColumn(int32_t column) = 0;
    virtual bool isTextColumn(int32_t column) = 0;
    virtual int32_t cellNumber(int32_t row, int32_t column) = 0;
    virtual const WideString& cellText(int32_t row, int32_t column) = 0;
};

class DataProvider {
public:
    virtual const WideString& name() = 0;
    virtual int32_t firstTable() = 0;
    virtual int32_t nextTable(int32_t i) = 0;
    virtual int32_t findTable(const WideString& name) = 0;
    virtual const WideString& tableName(int32_t i) = 0;
    virtual DataTable* tableAt(int32_t i) = 0;

protected:
    virtual ~DataProvider() = default;
};
