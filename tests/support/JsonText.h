// Parses JSON text that a test expects to be well-formed.
#pragma once

#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

inline Json::Value ParseJsonText(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << "\n" << text;
  return root;
}
