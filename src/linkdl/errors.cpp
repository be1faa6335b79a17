#include "linkdl/errors.h"

#include <array>

#include "records/json.h"
#include "records/text.h"

namespace zv::linkdl {

namespace {

bool is_error_line(std::string_view line) {
  return line.find("ERROR") != std::string_view::npos || line.starts_with("ERR ");
}

struct Group {
  std::string_view code;
  std::vector<std::string_view> phrases;
};

const std::vector<Group>& groups() {
  static const std::vector<Group> g = {
      {"age", {"confirm your age", "age-restricted", "age restricted", "inappropriate for some users", "18+"}},
      {"bot", {"not a bot", "http error 429", "too many requests"}},
      {"private", {"private video", "video is private", "is private", "members-only", "members only"}},
      {"login",
       {"logged-in", "logged in", "login required", "log in to", "--cookies", "requires authentication",
        "need to log in"}},
      {"drm", {"drm"}},
      {"geo",
       {"not available in your country", "geo restrict", "geo-restrict", "in your country", "from your location"}},
      {"unsupported", {"unsupported url"}},
      {"live", {"live event will begin", "premieres in", "is live", "currently live", "is_upcoming"}},
      {"disk", {"no space left", "errno 28", "winerror 112", "not enough space", "disk full"}},
      {"unavailable",
       {"video unavailable", "has been removed", "does not exist", "http error 404", "not found", "is not available",
        "no video formats", "this video is unavailable", "account has been terminated"}},
      {"network",
       {"timed out", "timeout", "getaddrinfo", "failed to resolve", "name resolution", "connection",
        "network is unreachable", "unable to download webpage", "ssl", "remote end closed", "temporary failure",
        "http error 5", "eof occurred", "unable to connect", "i/o error", "input/output error"}},
  };
  return g;
}

}  // namespace

std::string linkdl_classify_error(const std::vector<std::string>& lines) {
  std::string joined;
  bool any_error_line = false;
  for (const auto& line : lines) any_error_line = any_error_line || is_error_line(line);
  for (const auto& line : lines) {
    if (any_error_line && !is_error_line(line)) continue;
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  const std::string text = unicode_lower(joined);
  for (const auto& group : groups()) {
    for (auto phrase : group.phrases) {
      if (text.find(phrase) != std::string::npos) return std::string(group.code);
    }
  }
  return "unknown";
}

std::string error_message(std::string_view code, std::optional<std::string_view> site) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMessages = {{
      {"bot",
       "YouTube просит войти в аккаунт — так он проверяет, что вы не робот. Войдите в YouTube в браузере Firefox (на "
       "Windows Chrome, Edge и Opera свой вход другим программам не отдают; на Mac подойдёт и Safari или Chrome) и "
       "нажмите «Повторить». Или попробуйте через час-другой"},
      {"age", "Видео 18+ — сайт показывает его только после входа в аккаунт"},
      {"geo", "Видео недоступно в вашей стране — попробуйте с VPN"},
      {"drm", "Видео защищено от копирования — скачать его нельзя"},
      {"live", "Это прямой эфир — скачать можно будет, когда он закончится"},
      {"disk", "На диске не хватает места — освободите место или выберите другую папку"},
      {"gone", "Разбор ссылки устарел — вставьте ссылку ещё раз"},
      {"login",
       "Сайт отдаёт это видео только после входа — войдите на этот сайт в браузере (Chrome, Firefox, Edge или "
       "Safari) и нажмите «Повторить»"},
      {"network", "Нет связи с сайтом — проверьте интернет и попробуйте ещё раз"},
      {"private", "Это закрытое видео — скачать его может только владелец"},
      {"bad_url", "Это не похоже на ссылку на видео"},
      {"no_tools", "Не удалось скачать загрузчик — проверьте интернет и нажмите «Повторить»"},
      {"playlist", "Это плейлист или канал — вставьте ссылку на одно видео"},
      {"canceled", "Отменено"},
      {"no_engine", "Нужен новый движок Studio — откройте «Настройки → Модули», он обновится сам"},
      {"no_preview", "Посмотреть это видео заранее нельзя — выберите отрезок по кадрам"},
      {"unavailable", "Видео недоступно: его удалили или ссылка неверная"},
      {"unsupported", "Этот сайт не поддерживается — нужна ссылка на страницу с видео"},
      {"interrupted", "Загрузка прервалась — нажмите «Повторить», докачаем с того же места"},
  }};
  if (code == "slow") {
    if (!site || site->empty() || *site == "YouTube") return "Похоже, ютуб замедлен — включите VPN и нажмите «Повторить»";
    return "Сайт отдаёт видео очень медленно — попробуйте включить VPN и нажмите «Повторить»";
  }
  for (const auto& [c, message] : kMessages) {
    if (c == code) return std::string(message);
  }
  return "Не получилось скачать — попробуйте ещё раз";
}

std::string error_reply_text(const LdError& error) {
  json::Value reply = json::Value::object();
  reply["err"] = error.code;
  reply["err_text"] = error_message(error.code);
  reply["why"] = error.code == "unknown" ? short_error_text(error.detail) : std::string();
  return json::to_json_text(reply);
}

std::vector<std::string_view> reason_words(std::string_view text) {
  std::vector<std::string_view> out;
  for (auto word : split_unicode_space(text)) {
    if (word.find("://") != std::string_view::npos || word.find('/') != std::string_view::npos ||
        word.find('\\') != std::string_view::npos || word.find('@') != std::string_view::npos)
      continue;
    int digits = 0;
    for (char c : word) digits += (c >= '0' && c <= '9') ? 1 : 0;
    if (digits < 4) out.push_back(word);
  }
  return out;
}

std::string short_error_text(std::string_view detail) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= detail.size(); ++i) {
    if (i == detail.size() || detail[i] == '\n') {
      lines.push_back(detail.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view chosen;
  bool found = false;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->find("ERROR") != std::string_view::npos) {
      chosen = *it;
      found = true;
      break;
    }
  }
  if (!found) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (!trim_unicode_space(*it).empty()) {
        chosen = *it;
        break;
      }
    }
  }
  if (const auto at = chosen.find("ERROR:"); at != std::string_view::npos) chosen.remove_prefix(at + 6);
  std::string joined;
  for (auto word : reason_words(chosen)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  static constexpr std::string_view kKept = " .,:;-_()[]'";
  std::string kept;
  for (char c : joined) {
    if (kept.size() >= 80) break;
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter_or_digit || kKept.find(c) != std::string_view::npos) kept += c;
  }
  return std::string(trim_ascii_space(kept));
}

std::string last_error_line(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (is_error_line(*it)) return *it;
  }
  return lines.empty() ? std::string() : lines.back();
}

}  // namespace zv::linkdl
