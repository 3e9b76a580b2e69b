# The time-varying diffusion model: a drift, two boundaries, a start and a
# non-decision time, each a component (R/model-components.R); the model's
# parameters, their table, and the checks of the values given for them.

# A component as given to ddm_model: the component itself or the name of
# a built-in one of its kind.
as_component <- function(x, kind) {
  makers <- component_makers[[kind]]
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    k <- pmatch(x, names(makers))
    if (is.na(k))
      stop(sprintf("'%s' must be a %s component or one of %s; it is \"%s\".",
                   kind, kind, paste0("\"", names(makers), "\"",
                                      collapse = ", "), x), call. = FALSE)
    return(makers[[k]]())
  }
  if (!inherits(x, "ddm_component") || x$kind != kind)
    stop(sprintf("'%s' must be a %s component (such as %s_%s()) or its name.",
                 kind, kind, if (kind == "bound") "bound" else kind,
                 names(makers)[1L]), call. = FALSE)
  x
}

ddm_model <- function(drift = drift_constant(), bound = bound_constant(),
                      start = start_point(),
                      nondecision = nondecision_uniform()) {
  parts <- list(drift = as_component(drift, "drift"),
                bound = as_component(bound, "bound"),
                start = as_component(start, "start"),
                nondecision = as_component(nondecision, "nondecision"))
  structure(c(parts, list(parameters = model_parameters(parts))),
            class = "ddm_model")
}

# The model's parameter table: the components' rows, a name shared by two
# components being one parameter (in the range of both; the default of the
# first that has one).
model_parameters <- function(parts) {
  rows <- do.call(rbind, lapply(names(parts), function(k) {
    r <- parts[[k]]$parameters
    if (nrow(r)) r$component <- k
    r
  }))
  if (!anyDuplicated(rows$name)) return(rows)
  out <- rows[!duplicated(rows$name), ]
  for (i in seq_len(nrow(out))) {
    same <- rows[rows$name == out$name[i], ]
    if (nrow(same) == 1L) next
    out$component[i] <- paste(same$component, collapse = ", ")
    out$lower[i] <- max(same$lower)
    out$upper[i] <- min(same$upper)
    out$lower_open[i] <- any(same$lower_open & same$lower == out$lower[i])
    out$upper_open[i] <- any(same$upper_open & same$upper == out$upper[i])
    d <- which(!is.na(same$default) | nzchar(same$default_label))[1L]
    if (!is.na(d)) {
      out$default[i] <- same$default[d]
      out$default_label[i] <- same$default_label[d]
    }
  }
  rownames(out) <- NULL
  out
}

range_text <- function(lower, upper, lower_open, upper_open) {
  ifelse(is.infinite(lower) & is.infinite(upper), "any",
         paste0(ifelse(lower_open | is.infinite(lower), "(", "["),
                vapply(lower, fmt_num, ""), ", ",
                vapply(upper, fmt_num, ""),
                ifelse(upper_open | is.infinite(upper), ")", "]")))
}

print_parameter_table <- function(tab) {
  if (!nrow(tab)) {
    cat("  no parameters\n")
    return(invisible())
  }
  show <- data.frame(parameter = tab$name,
                     range = range_text(tab$lower, tab$upper, tab$lower_open,
                                        tab$upper_open),
                     default = ifelse(nzchar(tab$default_label),
                                      tab$default_label, "-"),
                     what = tab$what, stringsAsFactors = FALSE)
  if (!is.null(tab$component)) show <- cbind(show[1L], component =
                                               tab$component, show[-1L])
  # One line a parameter, columns padded to their widest entry.
  cols <- lapply(names(show), function(nm) format(c(nm, show[[nm]])))
  cat(sub(" +$", "", paste0("  ", do.call(paste, c(cols, sep = "  ")))),
      sep = "\n")
  invisible()
}

print.ddm_model <- function(x, ...) {
  cat("Diffusion model with drift and boundaries in time\n")
  for (k in c("drift", "bound", "start", "nondecision")) {
    part <- x[[k]]
    cat(sprintf("  %-14s %-12s %s\n",
                switch(k, drift = "drift:", bound = "boundaries:",
                       start = "start:", nondecision = "non-decision:"),
                part$name, part$formula))
  }
  cat("Parameters (s, the diffusion coefficient, is an argument of its own):\n")
  print_parameter_table(x$parameters)
  invisible(x)
}

check_model_arg <- function(model) {
  if (!inherits(model, "ddm_model"))
    stop("'model' must be a model made by ddm_model().", call. = FALSE)
  model
}

# The parameters of a call with a model: the named values in args (a list,
# each one number or one per trial), checked against the model's table and
# filled with its defaults. Returns a list of double vectors (lengths 1 or
# n; NA where given so) by name; a parameter whose default the component
# computes (z: from the boundaries) is absent when not given.
model_values <- function(model, args, n) {
  tab <- model$parameters
  nm <- names(args)
  if (length(args) && (is.null(nm) || any(!nzchar(nm))))
    stop(sprintf("the model's parameters must be given by name: %s.",
                 paste(tab$name, collapse = ", ")), call. = FALSE)
  unknown <- setdiff(nm, tab$name)
  if (length(unknown))
    stop(sprintf("%s %s not %s of the model; its parameters are %s.",
                 paste0("'", unknown, "'", collapse = ", "),
                 if (length(unknown) == 1L) "is" else "are",
                 if (length(unknown) == 1L) "a parameter" else "parameters",
                 paste(tab$name, collapse = ", ")), call. = FALSE)
  if (anyDuplicated(nm))
    stop(sprintf("'%s' is given twice.", nm[anyDuplicated(nm)]), call. = FALSE)
  computed <- nzchar(tab$default_label) & is.na(tab$default)
  missing <- tab$name[!(tab$name %in% nm) & is.na(tab$default) & !computed]
  if (length(missing))
    stop(sprintf("the model's %s %s missing: %s (its parameters are %s).",
                 if (length(missing) == 1L) "parameter" else "parameters",
                 if (length(missing) == 1L) "is" else "are",
                 paste0("'", missing, "'", collapse = ", "),
                 paste(tab$name, collapse = ", ")), call. = FALSE)
  out <- list()
  for (i in seq_len(nrow(tab))) {
    name <- tab$name[i]
    if (computed[i] && !(name %in% nm)) next
    x <- if (name %in% nm) args[[name]] else tab$default[i]
    x <- check_numeric(x, name)
    if (!(length(x) %in% c(1L, n)))
      stop(sprintf("'%s' must be one value or one per trial (%d); it has %d.",
                   name, n, length(x)), call. = FALSE)
    check_range(x, name, tab$lower[i], tab$upper[i], tab$lower_open[i],
                tab$upper_open[i])
    out[[name]] <- x
  }
  out
}

# Values of a parameter within its range (NA passes).
check_range <- function(x, name, lower, upper, lower_open, upper_open) {
  below <- if (lower_open) x <= lower else x < lower
  above <- if (upper_open) x >= upper else x > upper
  bad <- !is.na(x) & (below | above)
  if (any(bad)) {
    what <- if (is.finite(upper))
      sprintf("lie in %s", range_text(lower, upper, lower_open, upper_open))
    else sprintf("be %s %s", if (lower_open) "greater than" else "at least",
                 fmt_num(lower))
    stop(sprintf("'%s' must %s; %s.", name, what, bad_value(x, bad, name)),
         call. = FALSE)
  }
}

# The diffusion coefficient, one value or one per trial, positive.
check_s <- function(s, n) {
  s <- check_numeric(s, "s")
  if (!(length(s) %in% c(1L, n)))
    stop(sprintf("'s' must be one value or one per trial (%d).", n),
         call. = FALSE)
  check_range(s, "s", 0, Inf, TRUE, FALSE)
  s
}

check_tol <- function(tol) {
  check_number(tol, "tol", 0, 0.01, lower_open = TRUE)
  if (tol < 1e-10)
    stop(sprintf("'tol' must be at least 1e-10; it is %s.", fmt_num(tol)),
         call. = FALSE)
  tol
}

# The checks of one parameter set p (a named list of single numbers, z
# filled) that involve more than one parameter: the start within the
# boundaries at t = 0 and the non-decision range. where names the set's
# first trial when the parameters vary across trials.
check_set <- function(model, p, lower0, upper0, where) {
  fail <- function(...) stop(paste0(sprintf(...), where, "."), call. = FALSE)
  if (!is.finite(lower0) || !is.finite(upper0))
    fail("the boundaries at t = 0 are not finite (lower %s, upper %s)",
         fmt_num(lower0), fmt_num(upper0))
  if (upper0 <= lower0)
    fail("the boundaries at t = 0 must have the upper above the lower; they are lower %s, upper %s",
         fmt_num(lower0), fmt_num(upper0))
  law <- model$start$law(p, lower0, upper0)
  if (law[1L] < 2) {
    if (!(p$z > lower0 && p$z < upper0))
      fail("'z' must lie between the boundaries at t = 0, (%s, %s); it is %s",
           fmt_num(lower0), fmt_num(upper0), fmt_num(p$z))
    if (law[1L] == 1) {
      lim <- 2 * min(p$z - lower0, upper0 - p$z)
      if (p$sz > lim * (1 + bound_slack))
        fail("'sz' must be at most 2 * min(z - lower, upper - z) = %s, so that the starting-point range lies between the boundaries at t = 0; it is %s",
             fmt_num(lim), fmt_num(p$sz))
    }
  }
  nd <- model$nondecision$law(p)
  if (nd[1L] == 0 && nd[2L] < nd[3L] / 2 * (1 - bound_slack))
    fail("'Ter' must be at least st/2 = %s; it is %s", fmt_num(nd[3L] / 2),
         fmt_num(nd[2L]))
  invisible()
}
