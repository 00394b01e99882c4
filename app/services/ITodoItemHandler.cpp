/*
 * Gives the abstract handler its constructor, which passes the parent on, and destructor.
 */
#include "app/services/ITodoItemHandler.h"

namespace PWG {

ITodoItemHandler::ITodoItemHandler(QObject* parent) : QObject(parent) {}

ITodoItemHandler::~ITodoItemHandler() = default;

} // namespace PWG
