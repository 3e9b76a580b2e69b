# The checks of the arguments of fit_ddm, before any data check: those
# of every method, and those of each method's own arguments.

# The arguments in ... (named extra, n of them) belong to method "bayes"
# (for brms and Stan); any other (a misspelt 'contaminants =' would
# vanish into it) is an error.
check_args_dots <- function(method, extra, n) {
  if (!n) return(invisible(NULL))
  extra <- if (is.null(extra)) rep("", n) else extra
  known <- names(bayes_args())
  bad <- !extra %in% known
  if (any(bad)) {
    shown <- ifelse(nzchar(extra[bad]), sprintf("'%s'", extra[bad]),
                    "an unnamed one")
    stop(sprintf("unknown argument%s %s; the arguments of fit_ddm are %s, and for method = \"bayes\" %s.",
                 if (sum(bad) > 1L) "s" else "",
                 paste(unique(shown), collapse = ", "),
                 paste(setdiff(names(formals(fit_ddm)), "..."),
                       collapse = ", "),
                 paste(known, collapse = ", ")), call. = FALSE)
  }
  if (method != "bayes")
    stop(sprintf("'%s' applies to method = \"bayes\" only.", extra[1L]),
         call. = FALSE)
  invisible(NULL)
}

# Method "bayes" takes none of the arguments of the searches (starts_given:
# whether starts was given).
check_args_bayes <- function(by, starts_given, deadline, links) {
  given <- c(by = !is.null(by), starts = starts_given,
             deadline = !is.null(deadline), links = length(links) > 0L)
  if (any(given))
    stop(sprintf("'%s' applies to methods \"ml\" and \"g2\", not to \"bayes\"%s.",
                 names(which(given))[1L],
                 if (given[["by"]]) " (participants enter its formulas as group terms, such as v = ~ 1 + (1 | id))"
                 else ""), call. = FALSE)
  invisible(NULL)
}

# data a data frame with rows, and rt, response and by names of its
# columns.
check_args_data <- function(data, rt, response, by) {
  if (!is.data.frame(data))
    stop("'data' must be a data frame.", call. = FALSE)
  if (!nrow(data))
    stop("'data' has no rows: there are no trials to fit.", call. = FALSE)
  cols <- list(rt = rt, response = response, by = by)
  for (a in c("rt", "response", if (!is.null(by)) "by")) {
    col <- cols[[a]]
    if (!is.character(col) || length(col) != 1L || is.na(col))
      stop(sprintf("'%s' must be the name of a column of 'data'.", a),
           call. = FALSE)
  }
  for (col in c(rt, response, by))
    if (!col %in% names(data))
      stop(sprintf("'data' has no column '%s'.", col), call. = FALSE)
  invisible(NULL)
}

# The model of every method: depends and links against data, fixed a
# named list of single finite numbers (z also "a/2") for parameters that
# do not depend on conditions, s a positive number.
check_args_model <- function(data, depends, links, fixed, method, s) {
  # The Bayesian fit's contaminant share may have a predictor of its own.
  if (method == "bayes" && !is.null(depends$contaminant)) {
    if (!inherits(depends$contaminant, "formula") ||
        length(depends$contaminant) != 2L)
      stop("'depends$contaminant' must be a one-sided formula, such as ~ 1 + (1 | id).",
           call. = FALSE)
    depends$contaminant <- NULL
  }
  check_depends(data, depends, links, fixed, method)
  check_par_list(fixed, "fixed")
  for (p in names(fixed)) {
    f <- fixed[[p]]
    ok <- if (p == "z" && identical(f, "a/2")) TRUE
          else is.numeric(f) && length(f) == 1L && is.finite(f)
    if (!ok)
      stop(sprintf("'fixed' value of '%s' must be a single finite number%s.",
                   p, if (p == "z") " or \"a/2\"" else ""), call. = FALSE)
    if (!is.null(depends[[p]]))
      stop(sprintf("'%s' cannot be both fixed and condition-dependent.", p),
           call. = FALSE)
  }
  check_number(s, "s", 0, lower_open = TRUE)
  invisible(NULL)
}

# Stops unless x, the argument name, is a list named by parameters of the
# model (what: what each entry holds).
check_par_list <- function(x, name, what = "") {
  if (!is.list(x) || (length(x) && is.null(names(x))) ||
      !all(names(x) %in% ddm_par_names))
    stop(sprintf("'%s' must be a named list of parameters (a, v, z, Ter, eta, sz, st)%s.",
                 name, what), call. = FALSE)
  invisible(NULL)
}

# The contaminant share: a share in [0, 0.5) or two such bounds of a free
# share, for methods "ml" and "bayes" (g2's bins have no place for it).
check_contaminant <- function(contaminant, method) {
  if (!is.numeric(contaminant) || !length(contaminant) %in% 1:2 ||
      anyNA(contaminant) || any(contaminant < 0 | contaminant >= 0.5) ||
      (length(contaminant) == 2L && contaminant[1] >= contaminant[2]))
    stop("'contaminant' must be a share in [0, 0.5), or two such bounds (lower < upper) of a free share.",
         call. = FALSE)
  if (method == "g2" && any(contaminant != 0))
    stop("'contaminant' applies to methods \"ml\" and \"bayes\", not to \"g2\".",
         call. = FALSE)
  invisible(NULL)
}

# The arguments of methods "ml" and "g2": the fixed values within the
# model's limits (the Bayesian fit checks its own, it holds fewer), the
# count of starts, a deadline (for "ml" only). Returns the count of
# starts as an integer.
check_args_ml_g2 <- function(data, fixed, starts, deadline, method) {
  check_fixed_limits(fixed)
  starts <- check_count(starts)
  if (starts < 1L) stop("'starts' must be at least 1.", call. = FALSE)
  if (!is.null(deadline)) {
    ok <- if (is.character(deadline))
      length(deadline) == 1L && deadline %in% names(data) &&
        is.numeric(data[[deadline]]) && all(data[[deadline]] > 0, na.rm = TRUE)
    else is.numeric(deadline) && length(deadline) == 1L && !is.na(deadline) &&
      deadline > 0
    if (!ok)
      stop("'deadline' must be a positive number of seconds, or the name of a column of 'data' holding each trial's (NA for none).",
           call. = FALSE)
    if (method == "g2")
      stop("'deadline' applies to method = \"ml\" only.", call. = FALSE)
  }
  starts
}

# The fixed values of fixed (checked as single finite numbers) against
# the model's limits, those that the fixed values alone decide: a and Ter
# positive, the widths eta, sz and st at least 0, z within (0, a), sz at
# most 2 min(z, a - z) (at most a, or 2 z, where only a or z is fixed),
# st at most 2 Ter. The limits are alike in every unit of s, so they hold
# for the values as given. Where a or Ter is free, a fixed z, sz or st
# limits the free parameters instead: the fit keeps to it, and where no
# start meets it, the search says so (start_fault).
check_fixed_limits <- function(fixed) {
  num <- function(p) if (is.numeric(fixed[[p]])) fixed[[p]]
  fail <- function(p, limit)
    stop(sprintf("'fixed' value of '%s' must be %s; it is %s.", p, limit,
                 fmt_num(fixed[[p]])), call. = FALSE)
  for (p in c("a", "Ter"))
    if (!is.null(num(p)) && num(p) <= 0) fail(p, "greater than 0")
  for (p in c("eta", "sz", "st"))
    if (!is.null(num(p)) && num(p) < 0) fail(p, "at least 0")
  a <- num("a")
  z <- if (!identical(fixed$z, "a/2")) num("z") else if (!is.null(a)) a / 2
  if (!is.null(num("z"))) {
    if (z <= 0) fail("z", "greater than 0")
    if (!is.null(a) && z >= a)
      fail("z", sprintf("below a = %s (the start lies between the boundaries)",
                        fmt_num(a)))
  }
  sz <- num("sz")
  if (!is.null(sz)) {
    lim <- if (!is.null(a) && !is.null(z))
      list(2 * min(z, a - z), "2 min(z, a - z)")
    else if (!is.null(a)) list(a, "a")
    else if (!is.null(z)) list(2 * z, "2 z")
    if (!is.null(lim) && sz > lim[[1]] * (1 + bound_slack))
      fail("sz", sprintf("at most %s = %s (the start range lies between the boundaries)",
                         lim[[2]], fmt_num(lim[[1]])))
  }
  st <- num("st")
  Ter <- num("Ter")
  if (!is.null(st) && !is.null(Ter) && st > 2 * Ter * (1 + bound_slack))
    fail("st", sprintf("at most 2 Ter = %s (the non-decision range, Ter - st/2 to Ter + st/2, starts at 0 at the earliest)",
                       fmt_num(2 * Ter)))
  invisible(NULL)
}
