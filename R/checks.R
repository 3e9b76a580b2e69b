# Argument checks shared by the user-level functions. Each stops with a
# message that names the argument and says what is expected.

# A number as R would need it typed to get the same double back: the
# shortest of 15 or 17 significant digits that round-trips.
fmt_num <- function(x) {
  s <- format(x, digits = 15)
  if (is.finite(x) && as.numeric(s) != x) s <- sprintf("%.17g", x)
  s
}

# The value at the first failing position, with its index when the
# argument is a vector.
bad_value <- function(x, bad, name) {
  i <- which(bad)[1L]
  if (length(x) == 1L) sprintf("it is %s", fmt_num(x[i]))
  else sprintf("%s[%d] is %s", name, i, fmt_num(x[i]))
}

check_number <- function(x, name, lower = -Inf, upper = Inf,
                         lower_open = FALSE, upper_open = FALSE) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x))
    stop(sprintf("'%s' must be a single finite number.", name), call. = FALSE)
  below <- if (lower_open) x <= lower else x < lower
  above <- if (upper_open) x >= upper else x > upper
  if (below || above) {
    range <- if (is.finite(upper))
      sprintf("%s%s, %s%s", if (lower_open) "(" else "[", fmt_num(lower),
              fmt_num(upper), if (upper_open) ")" else "]")
    else sprintf("%s %s", if (lower_open) "greater than" else "at least",
                 fmt_num(lower))
    stop(sprintf("'%s' must %s%s; it is %s.", name,
                 if (is.finite(upper)) "lie in " else "be ", range, fmt_num(x)),
         call. = FALSE)
  }
  invisible(as.double(x))
}

# A numeric argument of a vectorised function: numeric (or logical NA),
# and finite where it is not NA.
check_numeric <- function(x, name, finite = TRUE) {
  if (is.double(x) && (!finite || all(is.finite(x)))) return(x)
  if (!(is.numeric(x) || (is.logical(x) && all(is.na(x)))))
    stop(sprintf("'%s' must be numeric.", name), call. = FALSE)
  x <- as.double(x)
  if (finite) {
    bad <- !is.na(x) & !is.finite(x)
    if (any(bad))
      stop(sprintf("'%s' must be finite; %s.", name, bad_value(x, bad, name)),
           call. = FALSE)
  }
  x
}

# Relative slack on bounds that are computed (2 min(z, a - z), st/2), so
# that a width typed as exactly its limit is accepted.
bound_slack <- 8 * .Machine$double.eps

# The model's parameters, each a numeric vector (NA allowed: it gives NA
# where it falls). Values in bounds by rounding alone are moved onto the
# bound. Returns a list of double vectors, recycled to n if recycle is TRUE
# (otherwise of their own lengths or of length n).
check_params <- function(n, a, v, z, Ter, eta, sz, st, s, recycle = TRUE) {
  # Commonest case first: single doubles, all within bounds.
  if (is.double(a) && is.double(v) && is.double(z) && is.double(Ter) &&
      is.double(eta) && is.double(sz) && is.double(st) && is.double(s) &&
      length(a) == 1L && length(v) == 1L && length(z) == 1L &&
      length(Ter) == 1L && length(eta) == 1L && length(sz) == 1L &&
      length(st) == 1L && length(s) == 1L &&
      isTRUE(a > 0 && a < Inf && abs(v) < Inf && z > 0 && z < a &&
             eta >= 0 && eta < Inf && sz >= 0 && sz <= 2 * min(z, a - z) &&
             st >= 0 && Ter >= st / 2 && Ter < Inf && s > 0 && s < Inf)) {
    p <- list(a = a, v = v, z = z, Ter = Ter, eta = eta, sz = sz, st = st,
              s = s)
    return(if (recycle && n != 1L) lapply(p, rep_len, length.out = n) else p)
  }
  # Then doubles of lengths 1 or n, all within bounds, no NA.
  if (is.double(a) && is.double(v) && is.double(z) && is.double(Ter) &&
      is.double(eta) && is.double(sz) && is.double(st) && is.double(s) &&
      all(lengths(list(a, v, z, Ter, eta, sz, st, s)) %in% c(1L, n))) {
    # a > 0, 0 < z < a, eta >= 0, 0 <= sz <= 2 min(z, a - z), st >= 0,
    # Ter >= st/2, s > 0, all finite: one compiled sweep.
    params_ok <- native("ddm_params_ok")
    if (.Call(params_ok, n, a, v, z, Ter, eta, sz, st, s,
              threads_arg())) {
      p <- list(a = a, v = v, z = z, Ter = Ter, eta = eta, sz = sz, st = st,
                s = s)
      return(if (recycle) lapply(p, rep_len, length.out = n) else p)
    }
  }
  check_params_slow(n, a, v, z, Ter, eta, sz, st, s)
}

# The same, argument by argument, with the message of the first failure.
check_params_slow <- function(n, a, v, z, Ter, eta, sz, st, s) {
  p <- list(a = a, v = v, z = z, Ter = Ter, eta = eta, sz = sz, st = st,
            s = s)
  for (nm in names(p)) p[[nm]] <- check_numeric(p[[nm]], nm)
  fail <- function(name, what, bad, x = p[[name]])
    stop(sprintf("'%s' must %s; %s.", name, what, bad_value(x, bad, name)),
         call. = FALSE)
  gt0 <- function(name) {
    bad <- !is.na(p[[name]]) & p[[name]] <= 0
    if (any(bad)) fail(name, "be greater than 0", bad)
  }
  ge0 <- function(name) {
    bad <- !is.na(p[[name]]) & p[[name]] < 0
    if (any(bad)) fail(name, "be at least 0", bad)
  }
  gt0("a"); gt0("s"); ge0("eta"); ge0("sz"); ge0("st")
  p <- lapply(p, rep_len, length.out = n)
  with(p, {
    bad <- !is.na(z) & !is.na(a) & (z <= 0 | z >= a)
    if (any(bad))
      fail("z", sprintf("lie in (0, a) = (0, %s)", fmt_num(a[which(bad)[1L]])),
           bad, z)
  })
  lim <- 2 * pmin(p$z, p$a - p$z)
  bad <- !is.na(p$sz) & !is.na(lim) & p$sz > lim * (1 + bound_slack)
  if (any(bad))
    fail("sz", sprintf("lie in [0, 2 * min(z, a - z)] = [0, %s]",
                       fmt_num(lim[which(bad)[1L]])), bad, p$sz)
  p$sz <- pmin(p$sz, lim)
  half <- p$st / 2
  bad <- !is.na(p$Ter) & !is.na(half) & p$Ter < half * (1 - bound_slack)
  if (any(bad))
    fail("Ter", sprintf("be at least st/2 = %s", fmt_num(half[which(bad)[1L]])),
         bad, p$Ter)
  p$Ter <- pmax(p$Ter, half)
  p
}

check_count <- function(n) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 ||
      n != floor(n) || n > .Machine$integer.max)
    stop("'n' must be a single non-negative whole number.", call. = FALSE)
  as.integer(n)
}

# Response as "upper"/"lower" (character or factor), or 1 = lower and
# 2 = upper; returns the boundary selector, 1 for upper and 0 for lower,
# NA where the response is NA.
response_selector <- function(response) {
  if (identical(response, "upper")) return(1)
  if (identical(response, "lower")) return(0)
  if (is.factor(response) && !anyNA(levels(response))) {
    sel <- match(levels(response), c("lower", "upper")) - 1
    if (!anyNA(sel)) return(sel[as.integer(response)])
  }
  if (is.factor(response)) response <- as.character(response)
  if (is.numeric(response)) {
    ok <- is.na(response) | response == 1 | response == 2
    if (!all(ok))
      stop(sprintf("'response' must be \"upper\" or \"lower\", or 2 (upper) or 1 (lower), not %s.",
                   fmt_num(response[!ok][1L])), call. = FALSE)
    return(as.double(response) - 1)
  }
  if (is.logical(response) && all(is.na(response)))
    return(as.double(response))
  if (is.character(response)) {
    strings <- native("ddm_response")
    sel <- .Call(strings, response)
    if (!is.null(sel)) return(sel)
  }
  if (!is.character(response))
    stop("'response' must be \"upper\" or \"lower\", or 2 (upper) or 1 (lower).",
         call. = FALSE)
  sel <- match(response, c("lower", "upper")) - 1
  bad <- is.na(sel) & !is.na(response)
  if (any(bad))
    stop(sprintf("'response' must be \"upper\" or \"lower\", not \"%s\".",
                 response[bad][1L]), call. = FALSE)
  as.double(sel)
}
