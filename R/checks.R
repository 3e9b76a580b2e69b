# Argument checks shared by the user-level functions. Each stops with a
# message that names the argument and says what is expected.

check_number <- function(x, name, lower = -Inf, upper = Inf,
                         lower_open = FALSE, upper_open = FALSE) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x))
    stop(sprintf("'%s' must be a single finite number.", name), call. = FALSE)
  below <- if (lower_open) x <= lower else x < lower
  above <- if (upper_open) x >= upper else x > upper
  if (below || above) {
    range <- sprintf("%s%s, %s%s", if (lower_open) "(" else "[",
                     format(lower), format(upper), if (upper_open) ")" else "]")
    stop(sprintf("'%s' must lie in %s; it is %s.", name, range, format(x)),
         call. = FALSE)
  }
  invisible(as.double(x))
}

# The model's parameters, as the distribution function and the generator
# with variability take them. Returns them as doubles.
check_model <- function(a, v, z, Ter, eta, sz, st) {
  check_number(a, "a", 0, lower_open = TRUE)
  check_number(v, "v")
  check_number(z, "z", 0, a, lower_open = TRUE, upper_open = TRUE)
  check_number(eta, "eta", 0)
  check_number(sz, "sz", 0, 2 * min(z, a - z))
  check_number(st, "st", 0)
  check_number(Ter, "Ter", st / 2)
  list(a = as.double(a), v = as.double(v), z = as.double(z),
       Ter = as.double(Ter), eta = as.double(eta), sz = as.double(sz),
       st = as.double(st))
}

check_count <- function(n) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 ||
      n != floor(n) || n > .Machine$integer.max)
    stop("'n' must be a single non-negative whole number.", call. = FALSE)
  as.integer(n)
}

# Response as "upper"/"lower" (character or factor); returns the boundary
# selector of the entry points, 1 for upper and 0 for lower.
response_selector <- function(response) {
  if (is.factor(response)) response <- as.character(response)
  if (!is.character(response) || length(response) == 0L)
    stop("'response' must be \"upper\" or \"lower\".", call. = FALSE)
  ok <- !is.na(response) & response %in% c("upper", "lower")
  if (!all(ok))
    stop(sprintf("'response' must be \"upper\" or \"lower\", not \"%s\".",
                 response[!ok][1]), call. = FALSE)
  ifelse(response == "upper", 1, 0)
}
